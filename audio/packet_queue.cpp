// Capture packet queue: the samples live in a circular buffer; a packet that wraps past its end
// is stored and taken in two copies.
#include "audio/packet_queue.h"

#include <algorithm>
#include <cstring>

void CapturePacketQueue::reset(uint32_t frames_capacity) {
    std::lock_guard lock(m_);
    if (samples_.size() < size_t(frames_capacity) * 2)
        samples_.assign(size_t(frames_capacity) * 2, 0);
    read_ = stored_ = head_ = count_ = 0;
}

bool CapturePacketQueue::push(const int16_t* data, uint32_t frames) {
    const size_t n = data ? size_t(frames) * 2 : 0;
    std::lock_guard lock(m_);
    // A packet larger than the whole ring (never sent by a local server) grows it once it is
    // empty, so that it cannot block the stream for good.
    if (stored_ == 0 && n > samples_.size()) {
        samples_.assign(n, 0);
        read_ = 0;
    }
    if (count_ == MAX_PACKETS || n > samples_.size() - stored_) return false;
    if (n) {
        const size_t write = (read_ + stored_) % samples_.size();
        const size_t first = std::min(n, samples_.size() - write);
        std::memcpy(samples_.data() + write, data, first * sizeof(int16_t));
        std::memcpy(samples_.data(), data + first, (n - first) * sizeof(int16_t));
        stored_ += n;
    }
    headers_[(head_ + count_) % MAX_PACKETS] = CapturePacket{frames, data == nullptr};
    ++count_;
    return true;
}

bool CapturePacketQueue::pop(std::vector<int16_t>& out, CapturePacket& packet) {
    std::lock_guard lock(m_);
    if (count_ == 0) return false;
    packet = headers_[head_];
    head_ = (head_ + 1) % MAX_PACKETS;
    --count_;
    const size_t n = packet.silent ? 0 : size_t(packet.frames) * 2;
    if (n == 0) return true;
    if (out.size() < n) out.resize(n);
    const size_t first = std::min(n, samples_.size() - read_);
    std::memcpy(out.data(), samples_.data() + read_, first * sizeof(int16_t));
    std::memcpy(out.data() + first, samples_.data(), (n - first) * sizeof(int16_t));
    read_ = (read_ + n) % samples_.size();
    stored_ -= n;
    return true;
}
