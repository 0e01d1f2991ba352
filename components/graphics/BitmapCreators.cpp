/*
 * Enters the bitmap and SVG component classes in the creation table, pairing each class name with
 * a function that creates an instance of that class.
 */
#include "components/graphics/BitmapCreators.h"

#include "catalogue/CreationTable.h"
#include "components/graphics/InstBitmapArrays.h"
#include "components/graphics/InstBitmapDrawn.h"
#include "components/graphics/InstBitmapSources.h"
#include "components/graphics/InstSvg.h"

// A new class needs its header above and a line here. The compiler checks the template argument
// but not the string, so a misspelt name still builds and is registered under the wrong key.
void RegisterBitmapCreators() {
    RegisterCreator("CInstBitmapFile", CreateInstOfClass<CInstBitmapFile>);
    RegisterCreator("CInstBitmapLoad", CreateInstOfClass<CInstBitmapLoad>);
    RegisterCreator("CInstBitmapSH", CreateInstOfClass<CInstBitmapSH>);
    RegisterCreator("CInstBitmapSave", CreateInstOfClass<CInstBitmapSave>);
    RegisterCreator("CInstSvg", CreateInstOfClass<CInstSvg>);
    RegisterCreator("CInstBitmapArray", CreateInstOfClass<CInstBitmapArray>);
    RegisterCreator("CInstBitmapArray2", CreateInstOfClass<CInstBitmapArray2>);
    RegisterCreator("CInstBitmapGetAt", CreateInstOfClass<CInstBitmapGetAt>);
    RegisterCreator("CInstBitmapCreate", CreateInstOfClass<CInstBitmapCreate>);
    RegisterCreator("CInstBitmapToView", CreateInstOfClass<CInstBitmapToView>);
    RegisterCreator("CInstBitmapResize", CreateInstOfClass<CInstBitmapResize>);
    RegisterCreator("CInstBitmapSize", CreateInstOfClass<CInstBitmapSize>);
    RegisterCreator("CInstGetPixel", CreateInstOfClass<CInstGetPixel>);
}
