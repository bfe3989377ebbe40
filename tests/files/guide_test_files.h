#pragma once
// Small guide files made in the tests: Standard MIDI Files event by event, zip archives (for
// compressed MusicXML) through minizip.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One MIDI track: events appended with their delta ticks.
class SmfTrack {
  public:
    SmfTrack& delta(uint32_t ticks);
    SmfTrack& bytes(std::initializer_list<int> b); // raw event bytes after the delta
    SmfTrack& on(uint32_t d, int ch, int pitch, int vel = 100);
    SmfTrack& off(uint32_t d, int ch, int pitch);
    SmfTrack& tempo(uint32_t d, uint32_t us_per_quarter);
    SmfTrack& meta(uint32_t d, int type, const std::string& data);
    std::string chunk(bool end_of_track = true) const;

  private:
    std::string data_;
};

// A whole file: the header and the tracks' chunks.
std::string smf_file(int format, int division, const std::vector<SmfTrack>& tracks);

// A zip archive of the named entries (deflated), in order.
std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& entries);
