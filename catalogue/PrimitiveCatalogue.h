#pragma once

// The catalogue: one definition per primitive id 1..1199, built once on the
// first lookup by three definition routines over constexpr rows.

#include <array>
#include <memory>
#include <span>

#include "catalogue/PrimitiveSymbol.h"

struct CatalogueRow;

constexpr int kPrimitiveIdLimit = 1200;

class PrimitiveSymbolTable {
public:
    PrimitiveSymbolTable();
    ~PrimitiveSymbolTable();

    // Null outside 1..1199 and for undefined ids.
    CPrimitiveSymbol* Get(int id) const;
    void Clear();
    // Whether entries defined from now on make their drawing objects.
    void SetDrawing(bool drawing) { m_drawing = drawing; }

private:
    bool m_drawing = false;
    friend CPrimitiveSymbol& DefinePrimitiveSymbol(PrimitiveSymbolTable& table, int id);
    std::array<std::unique_ptr<CPrimitiveSymbol>, kPrimitiveIdLimit> m_slots;
};

// Null for ids outside 1..1199 and ids without an entry. Builds the
// catalogue on the first call, once, whichever threads ask.
CPrimitiveSymbol* GetPrimitiveSymbol(int id);
const PrimitiveSymbolTable& GetPrimitiveSymbolTable();

// A new empty entry in the slot of id, replacing (and freeing) any earlier
// one. Ids outside 1..1199 throw CatalogueError "Symbols array is too small".
CPrimitiveSymbol& DefinePrimitiveSymbol(PrimitiveSymbolTable& table, int id);

// Clears the table and runs the three definition routines. The run mode
// decides what only the hosted authoring environment (3 and 4) adds, and
// whether entries get their drawing objects and layout (0, 3 and 4).
void BuildPrimitiveSymbols(PrimitiveSymbolTable& table, int runMode);

void DefinePrimitiveIds1To295(PrimitiveSymbolTable& table, SymbolMeasureContext* context, int runMode);
void DefineSymbols303To662(PrimitiveSymbolTable& table, SymbolMeasureContext* context, int runMode);
void DefineSymbols1000To1199(PrimitiveSymbolTable& table, SymbolMeasureContext* context, int runMode);

// Applies rows in order; the one loop behind the three routines.
void DefineFromRows(PrimitiveSymbolTable& table, std::span<const CatalogueRow> rows,
                    SymbolMeasureContext* context, int runMode);
