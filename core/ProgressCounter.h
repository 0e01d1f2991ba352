// The counter an exporter attaches to the engine while it serialises the
// module tree: every component's save and load steps it, a bar shows it, and
// the progress box's Cancel stops the serialisation.
#pragma once

class CSynth;

// What the counter moves: the progress box's bar.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPosition(int position) = 0;
};

class ProgressCounter {
public:
    // A total of 0 or less counts the engine's modules outside property
    // editors. Attaches itself to the engine (one counter at a time).
    ProgressCounter(CSynth* engine, int total);
    ~ProgressCounter();
    ProgressCounter(const ProgressCounter&) = delete;
    ProgressCounter& operator=(const ProgressCounter&) = delete;

    void AttachBar(ProgressBar* bar);
    // One item more, never above the total. With pump, the GUI thread's
    // waiting messages run (not inside a host) and the bar moves.
    void Step(bool pump);
    void Finish();
    // Lets go of the engine; the destructor does so too.
    void Detach();

    void Abort() { m_abort = true; }
    bool IsAborted() const { return m_abort; }
    int GetPosition() const { return m_position; }
    int GetTotal() const { return m_total; }

private:
    int m_position = 0;
    int m_total = 0;
    bool m_abort = false;
    CSynth* m_engine = nullptr;
    ProgressBar* m_bar = nullptr;
};

// What every component's SaveBin and LoadBin asks first: false when the
// engine's counter was cancelled (nothing is then written or read);
// otherwise the counter, if any, is stepped.
bool StepProgress(CSynth* engine, bool pump);
