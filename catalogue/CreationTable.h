#pragma once

// Creation of a component by primitive id: 1200 entries, each the creator of
// the class the id names or empty. Each library that builds component
// classes registers their creators by class name before the first creation.

#include <cstdint>
#include <new>
#include <stdexcept>

class CInst;
class CSynth;
class CInstCustom;

// The five creation arguments, in the order every constructor takes them.
// The new component belongs to the caller.
using InstCreator = CInst* (*)(int16_t id, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y);

// The creator of a class: allocates and constructs with the five arguments
// unchanged; null when the allocation yields nothing. A constructor that
// throws frees the allocation and the exception goes to the caller.
template <typename T>
CInst* CreateInstOfClass(int16_t id, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y) {
    return new (std::nothrow) T(id, engine, parent, x, y);
}

// A class name the table does not know, or a class registered twice.
class CreatorRegistrationError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Fills every entry of the class. After the first creation the entries are
// filled at once.
void RegisterCreator(const char* className, InstCreator creator);

// Registers the creators of every library; once per process, later calls do
// nothing.
void RegisterAllCreators();

// A new component the caller owns; null for ids outside 0..1199, for empty
// ids and for ids whose class has no creator registered.
CInst* CreateInstById(int id, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y);

// The class an id creates, or null.
const char* GetCreationClassName(int id);
// The entry of an id, built on first use; null when empty.
InstCreator GetFactoryEntry(int id);
bool IsCreatorRegistered(const char* className);
// Takes a class's creator away (its entries empty again), so that a test can
// show what a missing creator does; RegisterCreator puts it back.
void UnregisterCreatorForTests(const char* className);
