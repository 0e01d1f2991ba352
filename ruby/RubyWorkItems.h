// Work items that run on the Ruby thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/TimedEvent.h"
#include "platform/ruby/RubyLibrary.h"
#include "ruby/RubyValues.h"

// Evaluates text as Windows-1252 source under protection; false when it raised.
bool RubyEvalCode(const std::string& code, RubyValue* result = nullptr);

// Evaluates code and drops the result; needs no target.
class CTimedEventRunRubyCode : public CTimedEventBase {
public:
    explicit CTimedEventRunRubyCode(std::string code, CInst* target = nullptr);
    int GetKind() const override;
    const char* GetName() const override;
    void Run() override;

private:
    std::string m_code;
};

class CInstRubyEdit;

// The base of a Ruby component's items: binds the component's globals
// before running and refreshes its output snapshots after.
class CRubyComponentItem : public CTimedEventBase {
public:
    explicit CRubyComponentItem(CInstRubyEdit* target);
    int GetKind() const override;
    void Run() override;

protected:
    virtual void RunFor(CInstRubyEdit& component) = 0;
};

class CTimedEventCleanupRuby : public CRubyComponentItem {
public:
    using CRubyComponentItem::CRubyComponentItem;
    const char* GetName() const override;
    void Run() override;

protected:
    void RunFor(CInstRubyEdit& component) override;
};

class CTimedEventRunRuby : public CRubyComponentItem {
public:
    CTimedEventRunRuby(CInstRubyEdit* target, int16_t pin, RubyValueRecord value, bool callInit, bool atTopLevel,
                       bool resetMethods);
    const char* GetName() const override;
    // Run for an input trigger at this engine time: outputs are sent after.
    bool m_trigger = false;
    double m_eventTime = 0.0;
    // The outputs a trigger run wrote, for a poster that waited to fire.
    std::shared_ptr<std::vector<int32_t>> m_deferredOutputs;

protected:
    void RunFor(CInstRubyEdit& component) override;

private:
    int16_t m_pin;
    RubyValueRecord m_value;
    bool m_callInit;
    bool m_atTopLevel;
    bool m_resetMethods;
};

class CTimedEventRunRubyEventMethod : public CRubyComponentItem {
public:
    CTimedEventRunRubyEventMethod(CInstRubyEdit* target, RubyValueRecord pin, RubyValueRecord value,
                                  RubyValueRecord time);
    const char* GetName() const override;
    // Run for an input trigger at this engine time: outputs are sent after.
    bool m_trigger = false;
    double m_eventTime = 0.0;
    // The outputs a trigger run wrote, for a poster that waited to fire.
    std::shared_ptr<std::vector<int32_t>> m_deferredOutputs;

protected:
    void RunFor(CInstRubyEdit& component) override;

private:
    RubyValueRecord m_records[3];
};

// Results come back through a shared record: the poster may have gone.
struct RubyMethodResult {
    RubyValueRecord value;
};

class CTimedEventRunRubyMethod : public CRubyComponentItem {
public:
    CTimedEventRunRubyMethod(CInstRubyEdit* target, std::string name, std::vector<RubyValueRecord> arguments,
                             std::shared_ptr<RubyMethodResult> result);
    const char* GetName() const override;
    void Run() override;

protected:
    void RunFor(CInstRubyEdit& component) override;

private:
    std::string m_name;
    std::string m_displayName;
    std::vector<RubyValueRecord> m_arguments;
    std::shared_ptr<RubyMethodResult> m_result;
};

struct RubyBlob {
    std::string bytes;
    bool answered = false;
};

class CTimedEventRunRubyLoadSave : public CRubyComponentItem {
public:
    CTimedEventRunRubyLoadSave(CInstRubyEdit* target, std::shared_ptr<RubyBlob> blob, bool load);
    const char* GetName() const override;

protected:
    void RunFor(CInstRubyEdit& component) override;

private:
    std::shared_ptr<RubyBlob> m_blob;
    bool m_load;
};

struct RubyDrawSurface;

// Runs the script's draw method for one draw request.
class CTimedEventRunRubyDraw : public CRubyComponentItem {
public:
    CTimedEventRunRubyDraw(CInstRubyEdit* target, int32_t pin, CString name, std::shared_ptr<RubyDrawSurface> surface);
    const char* GetName() const override;

protected:
    void RunFor(CInstRubyEdit& component) override;

private:
    int32_t m_pin;
    CString m_name;
    std::shared_ptr<RubyDrawSurface> m_surface;
};

class CTimedEventSetupGlobalAndInputVars : public CRubyComponentItem {
public:
    using CRubyComponentItem::CRubyComponentItem;
    int GetKind() const override;
    const char* GetName() const override;

protected:
    void RunFor(CInstRubyEdit& component) override;
};

// Stores a value in an output of the component, optionally the one kept
// under the keep id, then drops the kept entry.
class CTimedEventRunRubySetOutValue : public CRubyComponentItem {
public:
    CTimedEventRunRubySetOutValue(CInstRubyEdit* target, int32_t output, int32_t keepId, RubyValue value,
                                  bool takeKeptValue);
    const char* GetName() const override;

protected:
    void RunFor(CInstRubyEdit& component) override;

private:
    int32_t m_output;
    int32_t m_keepId;
    RubyValue m_value;
    bool m_takeKeptValue;
};

// Calls a method the script scheduled, with the arguments it kept under the
// keep id (an Array of `count` values), then drops the kept entry.
class CTimedEventRunRubyScheduledMethod : public CRubyComponentItem {
public:
    CTimedEventRunRubyScheduledMethod(CInstRubyEdit* target, std::string name, int32_t keepId, int32_t count);
    const char* GetName() const override;

protected:
    void RunFor(CInstRubyEdit& component) override;

private:
    std::string m_name;
    std::string m_displayName;
    int32_t m_keepId;
    int32_t m_count;
};

// Engine side of a scheduled call: at its time it posts the call above.
class CTimedEventScheduledMethod : public CTimedEventBase {
public:
    CTimedEventScheduledMethod(CInstRubyEdit* target, double time, std::string name, int32_t keepId,
                               int32_t count);
    int GetKind() const override;
    const char* GetName() const override;
    void Execute() override;

private:
    std::string m_name;
    int32_t m_keepId;
    int32_t m_count;
};

// The `to_s` text of a value, empty when it raised; cut at a zero byte.
struct RubyText {
    CString text;
};

class CTimedEventRunRubyToS : public CTimedEventBase {
public:
    CTimedEventRunRubyToS(RubyValue value, std::shared_ptr<RubyText> result);
    int GetKind() const override;
    const char* GetName() const override;
    void Run() override;

private:
    RubyValue m_value;
    std::shared_ptr<RubyText> m_result;
};
