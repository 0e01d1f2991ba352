// Stored GUI edit boxes from untrusted schematics: the text as one archive
// string. What loaded saves, loads again and saves the same; the text then
// goes through the edit control (set, pasted, moved over) and is drawn.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalogue/CreationTable.h"
#include "components/graphics/InstGuiEdit.h"
#include "core/InstCustom.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/mfc/Codepage.h"
#include "platform/mfc/Exceptions.h"
#include "platform/win/Diagnostics.h"
#include "platform/win/EditControl.h"
#include "tests/components/bench/ComponentBench.h"

// Feeds stored bytes through two load and save passes, then uses the text they yield to exercise
// an edit control on a headless window backend. A refused record ends the run early and counts as
// a pass. The text comes from the second component, so the field works on what survived a save.
// The backend is a local registered through a global call, so each return after that has to
// unregister it first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A flags byte (multi-line, password), then the record.
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    RegisterAllCreators();
    DiagnosticsCapture quiet;
    HeadlessWindowBackend headless;
    SetWindowBackend(&headless);
    {
        ComponentBench bench;
        CInst* loaded = nullptr;
        try {
            loaded = bench.LoadData(CInstGuiEdit::kId, std::span<const uint8_t>(data + 1, size - 1), 0);
        } catch (const CException&) {
            SetWindowBackend(nullptr);
            return 0;
        } catch (const SchematicLoadError&) {
            SetWindowBackend(nullptr);
            return 0;
        }
        const std::vector<uint8_t> saved = bench.SaveData(loaded);
        // This load is outside the try: if the bytes just saved are refused, the exception escapes
        // and the run fails.
        CInst* again = bench.LoadData(CInstGuiEdit::kId, saved, 0);
        if (bench.SaveData(again) != saved)
            __builtin_trap();
        auto* box = dynamic_cast<CInstGuiEdit*>(again);
        const CString& text = box->GetText();
        // Taking pointer and length keeps any NUL inside the text.
        const std::string bytes(text.GetString(), static_cast<size_t>(text.GetLength()));

        uint32_t style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
        // Replaces the style instead of adding to it, so a multi-line field has no ES_AUTOHSCROLL;
        // flags 3 gives multi-line plus password.
        if (flags & 1)
            style = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL;
        if (flags & 2)
            style |= ES_PASSWORD;
        EditControl field(headless);
        field.Create(style, {0, 0, 60, 30}, 0x42, 1);
        field.SetWindowText(bytes);
        field.SetFocus();
        // Setting text may exceed the limit, so cut it here; otherwise the check after the paste
        // could fail without the paste adding anything.
        if (field.GetWindowText().size() > EditControl::kDefaultLimit)
            field.SetWindowText(bytes.substr(0, EditControl::kDefaultLimit));
        headless.clipboardText = Cp1252ToUtf8(bytes);
        headless.clipboardHasText = true;
        for (unsigned key : {0x23u, 0x24u, 0x27u, 0x28u, 0x26u, 0x25u, 0x2Eu})
            headless.Stroke(field.Handle(), key, flags & 4 ? unsigned{kInputShift} : 0u);
        headless.Stroke(field.Handle(), 'V', kInputControl);
        if (field.GetWindowText().size() > EditControl::kDefaultLimit)
            __builtin_trap();
        headless.Press(field.Handle(), 1, 20, 5);
        headless.Release(field.Handle(), 1, 20, 5);
        field.DestroyWindow();
        // The field took the focus above, so destroying it must also clear the backend's focus.
        if (headless.FocusWindow() != 0)
            __builtin_trap();
    }
    SetWindowBackend(nullptr);
    return 0;
}
