/*
 * Enters the graphics, mouse, dialog and window component classes in the creation table. Each
 * entry pairs a class name with its own instance of one function template, which builds the object
 * when the table's user calls it. Registering only stores function addresses under names, so no
 * component is constructed here.
 */
#include "components/graphics/GraphicsCreators.h"

#include "catalogue/CreationTable.h"
#include "components/graphics/InstAppWindow.h"
#include "components/graphics/InstColour.h"
#include "components/graphics/InstColourConversions.h"
#include "components/graphics/InstChoiceDialogs.h"
#include "components/graphics/InstDialogs.h"
#include "components/graphics/InstColourMatrix.h"
#include "components/graphics/InstDrawGraphs.h"
#include "components/graphics/InstDrawInvalidate.h"
#include "components/graphics/InstDrawPrimitives.h"
#include "components/graphics/InstGraphToPA.h"
#include "components/graphics/InstGuiEdit.h"
#include "components/graphics/InstGuiLists.h"
#include "components/graphics/InstMeasureText.h"
#include "components/graphics/InstMultiLineEdit.h"
#include "components/graphics/InstMouse.h"
#include "components/graphics/InstMouseDrag.h"
#include "components/graphics/InstPanelArrays.h"
#include "components/graphics/InstPenFont.h"
#include "components/graphics/InstViewTransforms.h"
#include "components/graphics/InstViewWindow.h"

namespace {

// Gives each class a plain function with one common signature, so that classes with different
// types fit the same table. T must be a complete, non-abstract class that converts to CInst* and
// has a constructor taking these five arguments in this order; a class that does not fit fails to
// compile at its registration line.
template <typename T>
CInst* CreateGraphic(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    // The object is returned as a raw pointer and nothing here keeps or frees it, so the caller
    // has to take charge of it. The arguments are passed through unchecked, which leaves any
    // handling of a null synth or parent to the constructor of T.
    return new T(id, synth, parent, x, y);
}

}  // namespace

// Sorted by class name, one line a class.
void RegisterGraphicsCreators() {
    // Each line stands alone and uses no result of an earlier one. The class appears twice, as
    // text and as template argument, and both have to be changed together when it is renamed.
    RegisterCreator("CInstColourMatrix", CreateGraphic<CInstColourMatrix>);
    RegisterCreator("CInstColourMatrixSet", CreateGraphic<CInstColourMatrixSet>);
    RegisterCreator("CInstColour", CreateGraphic<CInstColour>);
    RegisterCreator("CInstColourToHSV", CreateGraphic<CInstColourToHSV>);
    RegisterCreator("CInstColourToInt", CreateGraphic<CInstColourToInt>);
    RegisterCreator("CInstCustomGraph", CreateGraphic<CInstCustomGraph>);
    RegisterCreator("CInstDrawArc", CreateGraphic<CInstDrawArc>);
    // Names that begin alike are separate entries: this one does not cover the two longer names
    // below, and each needs its own line.
    RegisterCreator("CInstDrawBitmap", CreateGraphic<CInstDrawBitmap>);
    RegisterCreator("CInstDrawBitmapArea", CreateGraphic<CInstDrawBitmapArea>);
    RegisterCreator("CInstDrawBitmapRC", CreateGraphic<CInstDrawBitmapRC>);
    RegisterCreator("CInstDrawClip", CreateGraphic<CInstDrawClip>);
    RegisterCreator("CInstDrawCustom", CreateGraphic<CInstDrawCustom>);
    RegisterCreator("CInstDrawEllipse", CreateGraphic<CInstDrawEllipse>);
    RegisterCreator("CInstDrawFEllipse", CreateGraphic<CInstDrawFEllipse>);
    RegisterCreator("CInstDrawFRRect", CreateGraphic<CInstDrawFRRect>);
    RegisterCreator("CInstDrawGraphDots", CreateGraphic<CInstDrawGraphDots>);
    RegisterCreator("CInstDrawGraphLines", CreateGraphic<CInstDrawGraphLines>);
    RegisterCreator("CInstDrawInvalidate", CreateGraphic<CInstDrawInvalidate>);
    RegisterCreator("CInstDrawInvalidateArea", CreateGraphic<CInstDrawInvalidateArea>);
    RegisterCreator("CInstDrawLine", CreateGraphic<CInstDrawLine>);
    RegisterCreator("CInstDrawLoop", CreateGraphic<CInstDrawLoop>);
    RegisterCreator("CInstDrawPALines", CreateGraphic<CInstDrawPALines>);
    RegisterCreator("CInstDrawRRect", CreateGraphic<CInstDrawRRect>);
    RegisterCreator("CInstDrawRotate", CreateGraphic<CInstDrawRotate>);
    RegisterCreator("CInstDrawScale", CreateGraphic<CInstDrawScale>);
    RegisterCreator("CInstDrawText", CreateGraphic<CInstDrawText>);
    RegisterCreator("CInstFillLinearGradRect", CreateGraphic<CInstFillLinearGradRect>);
    RegisterCreator("CInstExeBackCol", CreateGraphic<CInstExeBackCol>);
    RegisterCreator("CInstExeZoom", CreateGraphic<CInstExeZoom>);
    RegisterCreator("CInstFillRadialGradRect", CreateGraphic<CInstFillRadialGradRect>);
    RegisterCreator("CInstFocusMode", CreateGraphic<CInstFocusMode>);
    RegisterCreator("CInstFloatArrayDraw", CreateGraphic<CInstFloatArrayDraw>);
    RegisterCreator("CInstFont", CreateGraphic<CInstFont>);
    RegisterCreator("CInstFullScreen", CreateGraphic<CInstFullScreen>);
    RegisterCreator("CInstGraphToPA", CreateGraphic<CInstGraphToPA>);
    RegisterCreator("CInstGuiEdit", CreateGraphic<CInstGuiEdit>);
    RegisterCreator("CInstGuiDropList", CreateGraphic<CInstGuiDropList>);
    RegisterCreator("CInstGuiPopupList", CreateGraphic<CInstGuiPopupList>);
    RegisterCreator("CInstHSVToColour", CreateGraphic<CInstHSVToColour>);
    RegisterCreator("CInstIntToColour", CreateGraphic<CInstIntToColour>);
    RegisterCreator("CInstMeasureText", CreateGraphic<CInstMeasureText>);
    RegisterCreator("CInstMultiLineEdit", CreateGraphic<CInstMultiLineEdit>);
    RegisterCreator("CInstMouseArea", CreateGraphic<CInstMouseArea>);
    RegisterCreator("CInstMouseCapture", CreateGraphic<CInstMouseCapture>);
    RegisterCreator("CInstMouseDrag", CreateGraphic<CInstMouseDrag>);
    RegisterCreator("CInstMouseDragAbs", CreateGraphic<CInstMouseDragAbs>);
    // These three names differ only in their last letters. Swapping two template arguments would
    // still compile, since the creators share one signature, and would create the wrong class
    // under a valid name.
    RegisterCreator("CInstMouseDragAcuX", CreateGraphic<CInstMouseDragAcuX>);
    RegisterCreator("CInstMouseDragAcuXY", CreateGraphic<CInstMouseDragAcuXY>);
    RegisterCreator("CInstMouseDragAcuY", CreateGraphic<CInstMouseDragAcuY>);
    RegisterCreator("CInstMouseDropFiles", CreateGraphic<CInstMouseDropFiles>);
    RegisterCreator("CInstMouseLDoubleClick", CreateGraphic<CInstMouseLDoubleClick>);
    RegisterCreator("CInstMouseLDown", CreateGraphic<CInstMouseLDown>);
    RegisterCreator("CInstMouseLUp", CreateGraphic<CInstMouseLUp>);
    RegisterCreator("CInstMouseMove", CreateGraphic<CInstMouseMove>);
    RegisterCreator("CInstMouseOver", CreateGraphic<CInstMouseOver>);
    RegisterCreator("CInstMouseRDoubleClick", CreateGraphic<CInstMouseRDoubleClick>);
    RegisterCreator("CInstMouseRDown", CreateGraphic<CInstMouseRDown>);
    RegisterCreator("CInstMouseRUp", CreateGraphic<CInstMouseRUp>);
    RegisterCreator("CInstMouseWheel", CreateGraphic<CInstMouseWheel>);
    RegisterCreator("CInstMsgBox", CreateGraphic<CInstMsgBox>);
    // The template argument needs the full class definition, not just a forward declaration,
    // because the creator calls new on it. That is why the component headers are included above.
    RegisterCreator("CInstColourDialog", CreateGraphic<CInstColourDialog>);
    RegisterCreator("CInstFileDialog", CreateGraphic<CInstFileDialog>);
    RegisterCreator("CInstFolderDialog", CreateGraphic<CInstFolderDialog>);
    RegisterCreator("CInstPen", CreateGraphic<CInstPen>);
    RegisterCreator("CInstViewDrawRect", CreateGraphic<CInstViewDrawRect>);
    RegisterCreator("CInstViewFillRect", CreateGraphic<CInstViewFillRect>);
    RegisterCreator("CInstViewWindow", CreateGraphic<CInstViewWindow>);
}
