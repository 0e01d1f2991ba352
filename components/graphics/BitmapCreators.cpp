#include "components/graphics/BitmapCreators.h"

#include "catalogue/CreationTable.h"
#include "components/graphics/InstBitmapArrays.h"
#include "components/graphics/InstBitmapDrawn.h"
#include "components/graphics/InstBitmapSources.h"
#include "components/graphics/InstSvg.h"

namespace {

template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

}  // namespace

void RegisterBitmapCreators() {
    RegisterCreator("CInstBitmapFile", Create<CInstBitmapFile>);
    RegisterCreator("CInstBitmapLoad", Create<CInstBitmapLoad>);
    RegisterCreator("CInstBitmapSH", Create<CInstBitmapSH>);
    RegisterCreator("CInstBitmapSave", Create<CInstBitmapSave>);
    RegisterCreator("CInstSvg", Create<CInstSvg>);
    RegisterCreator("CInstBitmapArray", Create<CInstBitmapArray>);
    RegisterCreator("CInstBitmapArray2", Create<CInstBitmapArray2>);
    RegisterCreator("CInstBitmapGetAt", Create<CInstBitmapGetAt>);
    RegisterCreator("CInstBitmapCreate", Create<CInstBitmapCreate>);
    RegisterCreator("CInstBitmapToView", Create<CInstBitmapToView>);
    RegisterCreator("CInstBitmapResize", Create<CInstBitmapResize>);
    RegisterCreator("CInstBitmapSize", Create<CInstBitmapSize>);
    RegisterCreator("CInstGetPixel", Create<CInstGetPixel>);
}
