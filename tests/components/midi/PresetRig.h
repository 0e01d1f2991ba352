// A preset manager on the component bench with preset components wired to
// its Preset output, and storage components wired to the same components.
#pragma once

#include <map>
#include <vector>

#include "tests/components/bench/ComponentBench.h"
#include "catalogue/ConnectorTypes.h"
#include "components/midi/InstPresetFileIO.h"
#include "components/midi/InstPresetFloatArray.h"
#include "components/midi/InstPresetString.h"
#include "components/midi/InstPresetText.h"
#include "components/system/InstPresetFloat.h"
#include "presets/InstPresetManager.h"

class PresetRig {
public:
    PresetRig() {
        manager = bench.Create<CInstPresetManager>(190);
        programCount = bench.Feed(manager, 0, ConnectorType::Int);
    }

    // A preset component of the id, wired to the manager, with its order key.
    template <typename T>
    T* Add(int id, float orderKey) {
        T* component = bench.Create<T>(id);
        component->SetOrderKey(orderKey);
        bench.Join(manager, 0, component, 0);
        for (CInst* storage : storages)
            bench.Join(storage, 0, component, 0);
        manager->OnOutputLinksChanged(0);
        presets.push_back(component);
        return component;
    }

    // A float array of `size` elements (through its size input), default `defaultValue`.
    CInstPresetFloatArray* AddArray(int size, float orderKey, float defaultValue = 0.0f) {
        auto* array = Add<CInstPresetFloatArray>(409, orderKey);
        bench.Feed(array, 9, ConnectorType::Float)->floatValue = defaultValue;
        sizes[array] = bench.Feed(array, 1, ConnectorType::Int);
        Resize(array, size);
        return array;
    }

    // Through the array's size input.
    void Resize(CInstPresetFloatArray* array, int size) {
        sizes[array]->intValue = size;
        sizes[array]->Fire();
    }

    // A storage component of the id wired to every preset component so far.
    template <typename T>
    T* AddStorage(int id) {
        T* storage = bench.Create<T>(id);
        for (CInst* component : presets)
            bench.Join(storage, 0, component, 0);
        storages.push_back(storage);
        return storage;
    }

    void SetPrograms(int count) {
        programCount->intValue = count;
        programCount->Fire();
    }

    ComponentBench bench;
    CInstPresetManager* manager = nullptr;
    BenchSource* programCount = nullptr;
    std::vector<CInst*> presets;
    std::vector<CInst*> storages;
    std::map<CInst*, BenchSource*> sizes;
};
