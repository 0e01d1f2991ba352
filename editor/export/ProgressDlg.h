// The modeless box an export shows while it writes: a caption, a bar and
// Cancel. While it is up only it takes input, so nobody edits the schematic
// that is being written.
#pragma once

#include <memory>

#include "core/ProgressCounter.h"
#include "platform/mfc/String.h"
#include "platform/win/DialogWindows.h"

class CSynth;

class CProgressDlg : public ModalDialogWindow, public ProgressBar {
public:
    static constexpr int kTemplateId = 7400;
    static constexpr int kCaptionId = 7401;
    static constexpr int kBarId = 7402;

    explicit CProgressDlg(CSynth* engine, WindowBackend& backend = DefaultWindowBackend());
    ~CProgressDlg() override;

    void SetCaption(const CString& text) { m_caption = text; }
    const CString& GetCaption() const { return m_caption; }
    // Shows the box without a parent; false when no window could be made
    // (the export then runs without one).
    bool Create();
    void DestroyWindow();

    void SetRange(int low, int high) override;
    void SetPosition(int position) override;
    int GetPosition() const { return m_position; }
    int GetHigh() const { return m_high; }

protected:
    std::string Title() const override { return "Please wait"; }
    int ClientWidth() const override { return 320; }
    int ClientHeight() const override { return 100; }
    void Build() override;
    void PaintBody(Gdiplus::Graphics& graphics) override;
    bool AcceptOk() override { return false; }
    void OnCancelled() override;

private:
    CSynth* m_engine;
    CString m_caption;
    int m_low = 0;
    int m_high = 100;
    int m_position = 0;
    std::unique_ptr<ExclusiveInputScope> m_exclusive;
};
