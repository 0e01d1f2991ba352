/*
 * Parses the configuration text of a DAQ board into settings. ApplyMCDAQText splits the text at
 * commas and line ends and gives each item to the reader for the model, which picks a setting by
 * the item's first letter. The settings passed in are the starting point, so what the text leaves
 * out stays as it was, apart from the resets that ApplyMCDAQText makes itself. Items with an
 * unknown letter or a number out of range are skipped without an error.
 */
#include "components/x86only/daq/MCDAQConfig.h"

#include <algorithm>
#include <span>

#include "platform/vendor/daq/CbwLibrary.h"

namespace {

struct RangeName {
    std::string_view name;
    int32_t code;
};

constexpr RangeName k1208Ranges[] = {
    {"BIP20VOLTS", cbw::kBip20Volts}, {"BIP10VOLTS", cbw::kBip10Volts}, {"BIP5VOLTS", cbw::kBip5Volts}, {"BIP4VOLTS", cbw::kBip4Volts}, {"BIP2PT5VOLTS", cbw::kBip2Pt5Volts}, {"BIP2VOLTS", cbw::kBip2Volts}, {"BIP1PT25VOLTS", cbw::kBip1Pt25Volts}, {"BIP1VOLTS", cbw::kBip1Volts}};
constexpr RangeName k1608Ranges[] = {
    {"BIP2VOLTS", cbw::kBip2Volts}, {"BIP1VOLTS", cbw::kBip1Volts}, {"BIPPT5VOLTS", cbw::kBipPt5Volts}};
constexpr RangeName kTempRanges[] = {
    {"BIP10VOLTS", cbw::kBip10Volts}, {"BIP5VOLTS", cbw::kBip5Volts}, {"BIP2PT5VOLTS", cbw::kBip2Pt5Volts}, {"BIP1PT25VOLTS", cbw::kBip1Pt25Volts}};

std::span<const RangeName> RangesOf(MCDAQModel model) {
    switch (model) {
        case MCDAQModel::USB1208FS:
            return k1208Ranges;
        case MCDAQModel::USB1608FS:
            return k1608Ranges;
        case MCDAQModel::USBTEMP:
            return kTempRanges;
    }
    return {};
}

bool IsConfigSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

std::string_view TrimTrailingSpace(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '\v' || text.back() == '\f'))
        text.remove_suffix(1);
    return text;
}

// A channel or line number of at most two digits, or -1: longer numbers
// name nothing on these boards.
int SmallNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 2)
        return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

int Digit(std::string_view item, size_t at) {
    return item.size() > at && item[at] >= '0' && item[at] <= '9' ? item[at] - '0' : -1;
}

bool SecondIsInput(std::string_view item) { return item.size() > 1 && item[1] == 'I'; }

// "R", channel digit, one separator, range name; channels from first to last.
void ReadRange(MCDAQModel model, std::string_view item, int first, int last, MCDAQSettings& settings) {
    const int channel = Digit(item, 1);
    if (channel < first || channel > last || item.size() < 3)
        return;
    // In "R3=BIP5VOLTS" the channel is 3 and the name starts at index 3. The character between
    // them is not checked, and an empty or unknown name gives the 10 volt code.
    settings.ranges[channel] = MCDAQRangeCode(model, item.substr(3));
}

void Read1208Item(std::string_view item, MCDAQSettings& settings) {
    switch (item[0]) {
        case 'A':
            settings.portAInput = SecondIsInput(item);
            break;
        case 'B':
            settings.portBInput = SecondIsInput(item);
            break;
        case 'D':
            settings.singleEnded = false;
            break;
        case 'S':
            settings.singleEnded = true;
            break;
        case 'R':
            ReadRange(MCDAQModel::USB1208FS, item, 0, 7, settings);
            break;
        default:
            break;
    }
}

void ReadLineItem(std::string_view item, MCDAQSettings& settings) {
    const int line = SmallNumber(item.substr(std::min<size_t>(2, item.size())));
    if (item.size() < 3 || line < 0 || line >= MCDAQSettings::kLines)
        return;
    settings.lineInputs[line] = SecondIsInput(item);
}

int32_t ScaleCode(char letter) {
    switch (letter) {
        case 'F':
            return cbw::kFahrenheit;
        case 'K':
            return cbw::kKelvin;
        case 'V':
            return cbw::kVolts;
        case 'N':
            return cbw::kNoScale;
        default:
            return cbw::kCelsius;
    }
}

void ReadTempItem(std::string_view item, MCDAQSettings& settings) {
    switch (item[0]) {
        case 'D':
            ReadLineItem(item, settings);
            break;
        case 'V':
            settings.voltageMode = true;
            break;
        // "SK2" puts channel 2 in kelvin; an unknown letter gives Celsius.
        case 'S': {
            const int channel = SmallNumber(item.substr(std::min<size_t>(2, item.size())));
            if (item.size() >= 3 && channel >= 0 && channel < MCDAQSettings::kChannels)
                settings.scales[channel] = ScaleCode(item[1]);
            break;
        }
        case 'R':
            // Only channels 4 to 7 can measure voltage, so only they take a range.
            ReadRange(MCDAQModel::USBTEMP, item, 4, 7, settings);
            break;
        default:
            break;
    }
}

void Read1608Item(std::string_view item, MCDAQSettings& settings) {
    if (item[0] == 'D')
        ReadLineItem(item, settings);
    else if (item[0] == 'R')
        ReadRange(MCDAQModel::USB1608FS, item, 0, 7, settings);
}

}  // namespace

int32_t MCDAQRangeCode(MCDAQModel model, std::string_view name) {
    for (const RangeName& range : RangesOf(model)) {
        if (range.name == name)
            return range.code;
    }
    return cbw::kBip10Volts;
}

bool ApplyMCDAQText(MCDAQModel model, std::string_view text, MCDAQSettings& settings) {
    text = TrimTrailingSpace(text);
    // Voltage mode never carries over; each text must ask for it again with a V item.
    settings.voltageMode = false;
    size_t items = 0;
    size_t start = 0;
    while (start <= text.size() && items < kMCDAQMaxItems) {
        size_t end = start;
        while (end < text.size() && !IsConfigSeparator(text[end]))
            ++end;
        const std::string_view item = text.substr(start, end - start);
        start = end + 1;
        // Two separators in a row, as in CR LF, give an empty item, which does not use up the item
        // limit.
        if (item.empty())
            continue;
        ++items;
        // An overlong item is ignored but still counted, so a text made only of such items does
        // not reset the settings.
        if (item.size() > kMCDAQMaxItemLength)
            continue;
        switch (model) {
            case MCDAQModel::USB1208FS:
                Read1208Item(item, settings);
                break;
            case MCDAQModel::USB1608FS:
                Read1608Item(item, settings);
                break;
            case MCDAQModel::USBTEMP:
                ReadTempItem(item, settings);
                break;
        }
    }
    // A blank text means a return to the defaults.
    if (items == 0) {
        settings = MCDAQSettings{};
        return true;
    }
    // Single-ended inputs have one fixed range here, so range items count only in differential
    // mode. The check waits for the last item, so "R0=BIP5VOLTS,D" keeps its 5 volt range.
    if (model == MCDAQModel::USB1208FS && settings.singleEnded)
        std::fill(std::begin(settings.ranges), std::end(settings.ranges), cbw::kBip10Volts);
    return false;
}
