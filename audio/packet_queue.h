#pragma once
// Hand-over of capture packets from the server's main-loop thread to the capture thread: a ring
// of interleaved stereo samples and a ring of packet headers, both sized once at start, under one
// short-held mutex. A packet that does not fit is refused (the caller leaves it in the stream's
// queue for the next time), so nothing is allocated or lost while capturing. Held only for
// copies, never while waiting.
#include <cstdint>
#include <mutex>
#include <vector>

struct CapturePacket {
    uint32_t frames = 0;
    bool silent = false; // a hole in the stream: no samples stored
};

class CapturePacketQueue {
  public:
    // Empties the queue and sizes it for at least frames_capacity stereo frames.
    void reset(uint32_t frames_capacity);
    // Appends a packet; data null means a hole. False (nothing stored) when it does not fit.
    bool push(const int16_t* data, uint32_t frames);
    // Takes the oldest packet, its samples into out (grown when too short); false when empty.
    bool pop(std::vector<int16_t>& out, CapturePacket& packet);

  private:
    static constexpr size_t MAX_PACKETS = 512;
    std::mutex m_;
    std::vector<int16_t> samples_;
    size_t read_ = 0;   // sample index of the oldest stored sample
    size_t stored_ = 0; // samples stored
    CapturePacket headers_[MAX_PACKETS];
    size_t head_ = 0;  // index of the oldest header
    size_t count_ = 0; // headers stored
};
