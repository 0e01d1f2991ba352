// Prints every catalogue entry as the plug-in builds it (run mode 2).

#include <iostream>

#include "catalogue/CatalogueDump.h"
#include "catalogue/PrimitiveCatalogue.h"

int main() {
    try {
        PrimitiveSymbolTable table;
        BuildPrimitiveSymbols(table, 2);
        WriteCatalogueDump(std::cout, table);
    } catch (const std::exception& error) {
        std::cerr << "catalogue-dump: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
