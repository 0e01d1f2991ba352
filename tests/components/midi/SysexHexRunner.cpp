// For tests/oracles/sysex_hex.py: reads requests a line each from stdin and
// answers each on stdout through the components on the bench.
//   text <text>           the bytes CInstMidiStringToSysex sends, in decimal
//   bytes <decimal>...    the text CInstMidiSysexToString keeps for them
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "engine/MidiMessage.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

// Two components are wired once and reused for every request: one takes a string and a trigger and
// is watched for MIDI, the other takes MIDI and is pulled for its text. The loop turns each input
// line into one reply that starts with bytes, text or ERROR, so a caller can pair replies with
// requests by order. It ends when the input does.
constexpr int kStringToSysex = 506;
constexpr int kSysexToString = 505;

}  // namespace

int main() {
    ComponentBench bench;
    CInst* toSysex = bench.Create(kStringToSysex);
    BenchSource* text = bench.Feed(toSysex, 0, ConnectorType::String);
    BenchSource* send = bench.Feed(toSysex, 1, ConnectorType::Trigger);
    MidiRecorder* sent = bench.WatchMidi(toSysex);
    CInst* toText = bench.Create(kSysexToString);
    BenchSource* midi = bench.Feed(toText, 0, ConnectorType::Midi);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "text") {
            // Cut from the raw line, not read from the word stream, so that leading and repeated
            // spaces in the text survive. Offset 5 skips the verb and one space; a line of five
            // characters or fewer gives an empty string.
            text->stringValue = CString(line.size() > 5 ? line.substr(5) : std::string());
            sent->Clear();
            send->Fire();
            std::cout << "bytes";
            // No message, or more than one, is answered with a bare "bytes".
            if (sent->arrivals.size() == 1) {
                const MidiMessage& message = sent->arrivals[0].message;
                for (uint32_t i = 0; i < message.sysexLength; ++i)
                    std::cout << ' ' << static_cast<int>(message.sysexData[i]);
            }
            std::cout << '\n';
        } else if (verb == "bytes") {
            std::vector<uint8_t> bytes;
            for (int value; words >> value;)
                bytes.push_back(static_cast<uint8_t>(value));
            auto buffer = std::make_unique<uint8_t[]>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), buffer.get());
            midi->SendMidiNow(MidiMessage::ConstructSysex(std::move(buffer), static_cast<uint32_t>(bytes.size())));
            std::cout << "text " << bench.PullString(toText, 0).View() << '\n';
        } else {
            std::cout << "ERROR unknown request\n";
        }
    }
    return 0;
}
