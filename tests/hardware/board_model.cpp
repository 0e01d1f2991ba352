/*
 * Stands in for a HID sensor board: the constructor registers OnReport with the fake control,
 * which then passes it the reports written to the device. OnReport stores each report as
 * hexadecimal text, builds the reply from the status and the two asked flags, and hands it to
 * Send. m_lock guards the messages, status and flags; it is released before Send, which touches
 * none of them.
 */
#include "board_model.h"

#include <cstdio>

namespace {

std::string Hex(const unsigned char* bytes, size_t count) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// Takes two digits at a time and drops an odd last one: "234" gives the single byte 0x23. Text
// that is not hexadecimal makes std::stoi throw.
std::vector<unsigned char> HexBytes(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

// The min keeps the unsigned subtraction from wrapping: "2356" gets 124 zeros, and text of 128
// digits or more comes back unchanged.
std::string PaddedMessage(const std::string& hex) { return hex + std::string(128 - std::min<size_t>(hex.size(), 128), '0'); }

BoardModel::BoardModel(TkFakeHidControl& control, const std::wstring& productSuffix, int revision,
                       const std::wstring& maker)
    : m_control(control), m_revision(revision) {
    const std::wstring product = L"Tessgrip" + productSuffix;
    m_device = control.addDevice(0x04D8, 0xF00D, 0x0100, product.c_str(), maker.c_str(), 1);
    control.setModel(m_device, &BoardModel::OnReport, this);
}

// The control holds a bare pointer to this model, so it must be unhooked here, and the control
// must outlive the model.
BoardModel::~BoardModel() { m_control.setModel(m_device, nullptr, nullptr); }

std::vector<std::string> BoardModel::Messages() {
    std::lock_guard lock(m_lock);
    return m_messages;
}

void BoardModel::ClearMessages() {
    std::lock_guard lock(m_lock);
    m_messages.clear();
}

void BoardModel::SetStatus(const std::string& hex) {
    std::lock_guard lock(m_lock);
    m_status = hex;
}

void BoardModel::Send(const std::string& hex) {
    const std::vector<unsigned char> bytes = HexBytes(hex);
    m_control.queueInput(m_device, bytes.data(), bytes.size());
}

void BoardModel::OnReport(void* context, int, const unsigned char* report, size_t length) {
    auto* model = static_cast<BoardModel*>(context);
    // Byte 0 is the report id.
    const std::string message = length > 1 ? Hex(report + 1, length - 1) : std::string();
    std::string reply;
    {
        std::lock_guard lock(model->m_lock);
        model->m_messages.push_back(message);
        // Every reply carries the status and the answers owed so far: the
        // device keeps only the latest report, so a reply read late is not lost.
        model->m_versionAsked = model->m_versionAsked || message.starts_with("2356");
        model->m_revisionAsked = model->m_revisionAsked || message.starts_with("2348");
        reply = model->m_status;
        if (model->m_versionAsked)
            reply += "23560102040000";
        if (model->m_revisionAsked)
            reply += "2348" + Hex(reinterpret_cast<const unsigned char*>(&model->m_revision), 1);
    }
    model->Send(reply);
}
