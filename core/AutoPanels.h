// The automatic front panel and properties panel a module builds itself when
// it holds no panel of that kind. Their parts belong to the record, not to the
// module's contents, and have their own place in the module record.
#pragma once

#include <memory>

class CArchive;
class CInstCustom;
class CInstModuleGui;
class CInstWirelessIn;
class CInstWirelessOut;
class CLink;

class CAutoMGUI {
public:
    // The parts are made with the module's engine and the module as parent;
    // the panel joins the module's panel list.
    CAutoMGUI(CInstCustom* module, bool on);
    ~CAutoMGUI();
    CAutoMGUI(const CAutoMGUI&) = delete;
    CAutoMGUI& operator=(const CAutoMGUI&) = delete;

    void SetOn(bool on);
    void Suspend();
    void LoadBin(CArchive& ar, short version);
    void SaveBin(CArchive& ar);

    CInstCustom* m_module = nullptr;
    bool m_on = true;
    bool m_suspended = false;
    std::unique_ptr<CInstModuleGui> m_gui;
    std::unique_ptr<CInstWirelessIn> m_wirelessIn;
    std::unique_ptr<CInstWirelessOut> m_wirelessOut;
    std::unique_ptr<CLink> m_linkIn;
    std::unique_ptr<CLink> m_linkOut;
};

class CAutoPGUI {
public:
    CAutoPGUI(CInstCustom* module, bool on);
    ~CAutoPGUI();
    CAutoPGUI(const CAutoPGUI&) = delete;
    CAutoPGUI& operator=(const CAutoPGUI&) = delete;

    void SetOn(bool on);
    void Suspend();
    void LoadBin(CArchive& ar, short version);
    void SaveBin(CArchive& ar);

    CInstCustom* m_module = nullptr;
    bool m_on = true;
    bool m_suspended = false;
    std::unique_ptr<CInstModuleGui> m_gui;
    std::unique_ptr<CInstWirelessOut> m_wirelessOut;
    std::unique_ptr<CLink> m_link;
};
