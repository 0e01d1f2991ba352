// Lists every primitive id with the class it creates and whether that
// class's creator is registered in this build.

#include <iostream>

#include "catalogue/CreationTable.h"
#include "catalogue/PrimitiveCatalogue.h"

int main() {
    RegisterAllCreators();
    std::cout << "id\tclass\tregistered\n";
    for (int id = 0; id < kPrimitiveIdLimit; ++id) {
        const char* className = GetCreationClassName(id);
        if (!className)
            continue;
        std::cout << id << '\t' << className << '\t' << (GetFactoryEntry(id) ? "yes" : "no") << '\n';
    }
    return 0;
}
