#include "components/graphics/GraphicsCreators.h"

#include "catalogue/CreationTable.h"
#include "components/graphics/InstColourConversions.h"
#include "components/graphics/InstColourMatrix.h"
#include "components/graphics/InstDrawGraphs.h"
#include "components/graphics/InstDrawPrimitives.h"
#include "components/graphics/InstGraphToPA.h"
#include "components/graphics/InstMeasureText.h"
#include "components/graphics/InstMultiLineEdit.h"
#include "components/graphics/InstPenFont.h"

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
    RegisterCreator("CInstColourToHSV", Create<CInstColourToHSV>);
    RegisterCreator("CInstColourToInt", Create<CInstColourToInt>);
    RegisterCreator("CInstDrawArc", Create<CInstDrawArc>);
    RegisterCreator("CInstDrawBitmap", Create<CInstDrawBitmap>);
    RegisterCreator("CInstDrawBitmapArea", Create<CInstDrawBitmapArea>);
    RegisterCreator("CInstDrawBitmapRC", Create<CInstDrawBitmapRC>);
    RegisterCreator("CInstDrawEllipse", Create<CInstDrawEllipse>);
    RegisterCreator("CInstDrawFEllipse", Create<CInstDrawFEllipse>);
    RegisterCreator("CInstDrawFRRect", Create<CInstDrawFRRect>);
    RegisterCreator("CInstDrawGraphDots", Create<CInstDrawGraphDots>);
    RegisterCreator("CInstDrawGraphLines", Create<CInstDrawGraphLines>);
    RegisterCreator("CInstDrawLine", Create<CInstDrawLine>);
    RegisterCreator("CInstDrawPALines", Create<CInstDrawPALines>);
    RegisterCreator("CInstDrawRRect", Create<CInstDrawRRect>);
    RegisterCreator("CInstDrawText", Create<CInstDrawText>);
    RegisterCreator("CInstFillLinearGradRect", Create<CInstFillLinearGradRect>);
    RegisterCreator("CInstFillRadialGradRect", Create<CInstFillRadialGradRect>);
    RegisterCreator("CInstFont", Create<CInstFont>);
    RegisterCreator("CInstGraphToPA", Create<CInstGraphToPA>);
    RegisterCreator("CInstHSVToColour", Create<CInstHSVToColour>);
    RegisterCreator("CInstIntToColour", Create<CInstIntToColour>);
    RegisterCreator("CInstMeasureText", Create<CInstMeasureText>);
    RegisterCreator("CInstMultiLineEdit", Create<CInstMultiLineEdit>);
    RegisterCreator("CInstPen", Create<CInstPen>);
    RegisterCreator("CInstViewDrawRect", Create<CInstViewDrawRect>);
    RegisterCreator("CInstViewFillRect", Create<CInstViewFillRect>);
}
