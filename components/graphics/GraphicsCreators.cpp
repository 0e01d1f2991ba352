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

template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

}  // namespace

// Sorted by class name, one line a class.
void RegisterGraphicsCreators() {
    RegisterCreator("CInstColourMatrix", Create<CInstColourMatrix>);
    RegisterCreator("CInstColourMatrixSet", Create<CInstColourMatrixSet>);
    RegisterCreator("CInstColour", Create<CInstColour>);
    RegisterCreator("CInstColourToHSV", Create<CInstColourToHSV>);
    RegisterCreator("CInstColourToInt", Create<CInstColourToInt>);
    RegisterCreator("CInstCustomGraph", Create<CInstCustomGraph>);
    RegisterCreator("CInstDrawArc", Create<CInstDrawArc>);
    RegisterCreator("CInstDrawBitmap", Create<CInstDrawBitmap>);
    RegisterCreator("CInstDrawBitmapArea", Create<CInstDrawBitmapArea>);
    RegisterCreator("CInstDrawBitmapRC", Create<CInstDrawBitmapRC>);
    RegisterCreator("CInstDrawClip", Create<CInstDrawClip>);
    RegisterCreator("CInstDrawCustom", Create<CInstDrawCustom>);
    RegisterCreator("CInstDrawEllipse", Create<CInstDrawEllipse>);
    RegisterCreator("CInstDrawFEllipse", Create<CInstDrawFEllipse>);
    RegisterCreator("CInstDrawFRRect", Create<CInstDrawFRRect>);
    RegisterCreator("CInstDrawGraphDots", Create<CInstDrawGraphDots>);
    RegisterCreator("CInstDrawGraphLines", Create<CInstDrawGraphLines>);
    RegisterCreator("CInstDrawInvalidate", Create<CInstDrawInvalidate>);
    RegisterCreator("CInstDrawInvalidateArea", Create<CInstDrawInvalidateArea>);
    RegisterCreator("CInstDrawLine", Create<CInstDrawLine>);
    RegisterCreator("CInstDrawLoop", Create<CInstDrawLoop>);
    RegisterCreator("CInstDrawPALines", Create<CInstDrawPALines>);
    RegisterCreator("CInstDrawRRect", Create<CInstDrawRRect>);
    RegisterCreator("CInstDrawRotate", Create<CInstDrawRotate>);
    RegisterCreator("CInstDrawScale", Create<CInstDrawScale>);
    RegisterCreator("CInstDrawText", Create<CInstDrawText>);
    RegisterCreator("CInstFillLinearGradRect", Create<CInstFillLinearGradRect>);
    RegisterCreator("CInstExeBackCol", Create<CInstExeBackCol>);
    RegisterCreator("CInstExeZoom", Create<CInstExeZoom>);
    RegisterCreator("CInstFillRadialGradRect", Create<CInstFillRadialGradRect>);
    RegisterCreator("CInstFocusMode", Create<CInstFocusMode>);
    RegisterCreator("CInstFloatArrayDraw", Create<CInstFloatArrayDraw>);
    RegisterCreator("CInstFont", Create<CInstFont>);
    RegisterCreator("CInstFullScreen", Create<CInstFullScreen>);
    RegisterCreator("CInstGraphToPA", Create<CInstGraphToPA>);
    RegisterCreator("CInstGuiEdit", Create<CInstGuiEdit>);
    RegisterCreator("CInstGuiDropList", Create<CInstGuiDropList>);
    RegisterCreator("CInstGuiPopupList", Create<CInstGuiPopupList>);
    RegisterCreator("CInstHSVToColour", Create<CInstHSVToColour>);
    RegisterCreator("CInstIntToColour", Create<CInstIntToColour>);
    RegisterCreator("CInstMeasureText", Create<CInstMeasureText>);
    RegisterCreator("CInstMultiLineEdit", Create<CInstMultiLineEdit>);
    RegisterCreator("CInstMouseArea", Create<CInstMouseArea>);
    RegisterCreator("CInstMouseCapture", Create<CInstMouseCapture>);
    RegisterCreator("CInstMouseDrag", Create<CInstMouseDrag>);
    RegisterCreator("CInstMouseDragAbs", Create<CInstMouseDragAbs>);
    RegisterCreator("CInstMouseDragAcuX", Create<CInstMouseDragAcuX>);
    RegisterCreator("CInstMouseDragAcuXY", Create<CInstMouseDragAcuXY>);
    RegisterCreator("CInstMouseDragAcuY", Create<CInstMouseDragAcuY>);
    RegisterCreator("CInstMouseDropFiles", Create<CInstMouseDropFiles>);
    RegisterCreator("CInstMouseLDoubleClick", Create<CInstMouseLDoubleClick>);
    RegisterCreator("CInstMouseLDown", Create<CInstMouseLDown>);
    RegisterCreator("CInstMouseLUp", Create<CInstMouseLUp>);
    RegisterCreator("CInstMouseMove", Create<CInstMouseMove>);
    RegisterCreator("CInstMouseOver", Create<CInstMouseOver>);
    RegisterCreator("CInstMouseRDoubleClick", Create<CInstMouseRDoubleClick>);
    RegisterCreator("CInstMouseRDown", Create<CInstMouseRDown>);
    RegisterCreator("CInstMouseRUp", Create<CInstMouseRUp>);
    RegisterCreator("CInstMouseWheel", Create<CInstMouseWheel>);
    RegisterCreator("CInstMsgBox", Create<CInstMsgBox>);
    RegisterCreator("CInstColourDialog", Create<CInstColourDialog>);
    RegisterCreator("CInstFileDialog", Create<CInstFileDialog>);
    RegisterCreator("CInstFolderDialog", Create<CInstFolderDialog>);
    RegisterCreator("CInstPen", Create<CInstPen>);
    RegisterCreator("CInstViewDrawRect", Create<CInstViewDrawRect>);
    RegisterCreator("CInstViewFillRect", Create<CInstViewFillRect>);
    RegisterCreator("CInstViewWindow", Create<CInstViewWindow>);
}
