// Text array components: the editable store, the element reader, and the
// converters that find in, split and join text arrays and cut texts into
// arrays. The converters compute their answer on every pull.
#pragma once

#include <cstdint>
#include <vector>

#include "components/values/TextLists.h"
#include "core/Inst.h"

// A list of texts that triggers set, insert into, remove from, clear and
// load; saved with the schematic.
class CInstStringArray : public CInst {
public:
    using CInst::CInst;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    bool TriggerOnLink(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const TextList& GetItems() const { return m_items; }

private:
    bool Set(bool insert);
    bool Remove();
    void Load();
    void Send(uint32_t id, bool items, bool changed, bool count);

    TextList m_items;
};

// One element of an array, fetched when input 2 fires and kept until then.
class CInstStringGetAt : public CInst {
public:
    using CInst::CInst;

    CString GetHelpText() override;
    CString GetTitle() override;
    void LoadBinData(CArchive& ar, short version) override;
    void SaveBinData(CArchive& ar) override;
    void OnInit() override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    bool RecomputesAtInit() const { return m_recompute; }

private:
    void Update();

    CString m_element;
    // Set by a record older than the stored element; never cleared.
    bool m_recompute = false;
};

// The index of the first (or last) item equal to the sought text, or -1.
class CInstStringArrayFind : public CInst {
public:
    using CInst::CInst;

    CString GetHelpText() override;
    CString GetTitle() override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The array split before an index: output 0 the head, output 1 the tail.
class CInstStringArraySplit : public CInst {
public:
    using CInst::CInst;

    CString GetHelpText() override;
    CString GetTitle() override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    TextList m_head;
    TextList m_tail;
};

// The items one after another.
class CInstStringArrayToString : public CInst {
public:
    using CInst::CInst;

    CString GetHelpText() override;
    CString GetTitle() override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// The items with a separator between them.
class CInstStringArrayToString2 : public CInst {
public:
    using CInst::CInst;

    CString GetHelpText() override;
    CString GetTitle() override;
    CString R2L_GetString(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// One item per byte of the text.
class CInstStringToStringArray : public CInst {
public:
    using CInst::CInst;

    CString GetHelpText() override;
    CString GetTitle() override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    TextList m_result;
};

// The text cut at a separator and into chunks of a length.
class CInstStringToStringArray2 : public CInst {
public:
    using CInst::CInst;

    CString GetHelpText() override;
    CString GetTitle() override;
    std::vector<CString>* R2L_GetStringArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    TextList m_result;
};

// The algorithms of the converters, free of pins.

// Index of the first (or, fromEnd, the last) item equal to sought, bytes
// compared whole; without caseSensitive, ASCII letters compare upper-cased.
// -1 when none is equal.
int32_t FindInTexts(const TextList& items, const CString& sought, bool caseSensitive, bool fromEnd);

// The items before index (all when index >= count) and from max(index, 0).
void TextsHead(const TextList& items, int32_t index, TextList& head);
void TextsTail(const TextList& items, int32_t index, TextList& tail);

// The text trimmed and cut at every separator, each part trimmed (a non-empty
// separator), or the text as it is (an empty one); every part then in chunks
// of chunkLength bytes when that is at least 1 and below its length.
void CutText(const CString& text, const CString& separator, int32_t chunkLength, TextList& parts);
