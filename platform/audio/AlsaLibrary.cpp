/*
 * Holds the names of the libasound functions in use and the one loader that resolves them. The PCM
 * names and the sequencer names are joined into a single table for the loader, and a span tells
 * each part where its own names lie. A part then takes its function pointers by position, so the
 * order of a list must match the order of the fields it fills.
 */
#include "platform/audio/AlsaLibrary.h"

#include <string>
#include <vector>

namespace {

// In the order of the PCM layer's AlsaApi (AlsaSoundDevices.cpp).
const std::vector<std::string> kPcmEntryPoints = {
    "snd_pcm_open", "snd_pcm_close", "snd_pcm_hw_params_malloc", "snd_pcm_hw_params_free",
    "snd_pcm_hw_params_any", "snd_pcm_hw_params_set_access", "snd_pcm_hw_params_set_format",
    "snd_pcm_hw_params_set_channels", "snd_pcm_hw_params_set_rate", "snd_pcm_hw_params_set_buffer_size_near",
    "snd_pcm_hw_params_set_period_size_near", "snd_pcm_hw_params", "snd_pcm_hw_params_test_channels",
    "snd_pcm_hw_params_test_rate", "snd_pcm_hw_params_get_rate_min", "snd_pcm_hw_params_get_rate_max",
    "snd_pcm_hw_params_get_channels_min", "snd_pcm_prepare", "snd_pcm_start", "snd_pcm_drop", "snd_pcm_state",
    "snd_pcm_writei", "snd_pcm_readi", "snd_pcm_delay", "snd_pcm_recover", "snd_device_name_hint",
    "snd_device_name_get_hint", "snd_device_name_free_hint", "snd_lib_error_set_handler"};

// In the order of the sequencer's AlsaApi (AlsaSeqMidiBackend.cpp).
const std::vector<std::string> kSequencerEntryPoints = {
    "snd_seq_open", "snd_seq_close", "snd_seq_set_client_name", "snd_seq_client_id",
    "snd_seq_create_simple_port", "snd_seq_client_info_malloc", "snd_seq_client_info_free",
    "snd_seq_client_info_set_client", "snd_seq_client_info_get_client", "snd_seq_client_info_get_name",
    "snd_seq_query_next_client", "snd_seq_port_info_malloc", "snd_seq_port_info_free",
    "snd_seq_port_info_set_client", "snd_seq_port_info_set_port", "snd_seq_port_info_get_port",
    "snd_seq_port_info_get_capability", "snd_seq_port_info_get_name", "snd_seq_query_next_port",
    "snd_seq_connect_from", "snd_seq_disconnect_from", "snd_seq_connect_to", "snd_seq_disconnect_to",
    "snd_seq_poll_descriptors_count", "snd_seq_poll_descriptors", "snd_seq_event_input",
    "snd_seq_event_output_direct", "snd_midi_event_new", "snd_midi_event_free", "snd_midi_event_decode",
    "snd_midi_event_encode", "snd_midi_event_reset_encode", "snd_midi_event_reset_decode",
    "snd_midi_event_no_status", "snd_strerror", "snd_lib_error_set_handler"};

// PCM names come first; GetAlsaEntryPointSpan relies on that. snd_lib_error_set_handler is in both
// lists and stays twice, because each part takes an unbroken range.
std::vector<std::string> AllEntryPoints() {
    std::vector<std::string> names = kPcmEntryPoints;
    names.insert(names.end(), kSequencerEntryPoints.begin(), kSequencerEntryPoints.end());
    return names;
}

}  // namespace

// The loader is built on the first call and shared from then on. That call must come after this
// file's static initialisation, which fills the two name lists.
OptionalLibrary& GetAlsaLibrary() {
    static OptionalLibrary library({{"Alsa", "libasound.so.2", "Asound"}}, AllEntryPoints());
    return library;
}

AlsaEntryPointSpan GetAlsaEntryPointSpan(AlsaPart part) {
    if (part == AlsaPart::Pcm)
        return {0, kPcmEntryPoints.size()};
    // With 29 PCM names the sequencer's range starts at index 29. Taking the sizes from the lists
    // keeps both ranges right when a name is added.
    return {kPcmEntryPoints.size(), kSequencerEntryPoints.size()};
}
