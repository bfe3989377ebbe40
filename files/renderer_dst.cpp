// CRendererDst: appends decoded blocks to the recording buffer with the 1 MiB growth rule.
#include "files/renderer_dst.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "audio/failure_report.h"

CRendererDst::CRendererDst(uint32_t capacity_max)
    : capacity_max_(capacity_max / RECORDING_STEP * RECORDING_STEP) {}

void CRendererDst::stop(uint32_t code) {
    if (full_) return;
    full_ = true;
    report_failure(code, SITE_RECORDING_GROWTH, std::strerror(static_cast<int>(code)));
}

// Grows the capacity in whole steps until needed bytes fit. On a failed reallocation the
// buffer and its capacity stay as they were.
bool CRendererDst::grow_to(uint64_t needed) {
    AnalysisState& a = analysis;
    uint64_t capacity = a.recording_capacity.load(std::memory_order_relaxed);
    if (needed <= capacity) return true;
    while (capacity < needed)
        capacity += RECORDING_STEP;
    if (capacity > capacity_max_) capacity = capacity_max_;
    if (capacity <= a.recording_capacity.load(std::memory_order_relaxed)) return false;
    void* block = std::realloc(a.recording, static_cast<size_t>(capacity));
    if (!block) {
        stop(ENOMEM);
        return false;
    }
    a.recording = static_cast<int16_t*>(block);
    a.recording_capacity.store(static_cast<uint32_t>(capacity), std::memory_order_release);
    return needed <= capacity;
}

void* CRendererDst::claim(uint32_t& len) {
    AnalysisState& a = analysis;
    const uint32_t wanted = len;
    len = 0;
    if (full_ || ended_ || wanted == 0 || !a.recording) return nullptr;
    const uint64_t needed = uint64_t(byte_count_) + wanted;
    uint32_t granted = wanted;
    if (!grow_to(needed)) {
        if (full_) return nullptr; // the reallocation failed and was reported
        granted = (a.recording_capacity.load(std::memory_order_relaxed) - byte_count_) & ~1u;
        stop(EFBIG);
    }
    void* at = reinterpret_cast<char*>(a.recording) + byte_count_;
    byte_count_ += granted;
    len = granted;
    return granted ? at : nullptr;
}

bool CRendererDst::receive(const void* data, uint32_t len) {
    AnalysisState& a = analysis;
    if (full_ || ended_) return false;
    if (len == 0) return true;
    if (!a.recording) return false; // the decoder checks for a buffer before it starts
    const uint64_t needed = uint64_t(byte_count_) + len;
    if (!grow_to(needed)) {
        if (full_) return false; // the reallocation failed and was reported
        // At the limit: keep the whole samples that still fit, then stop.
        const uint32_t room = a.recording_capacity.load(std::memory_order_relaxed) - byte_count_;
        len = room & ~1u;
        std::memcpy(reinterpret_cast<char*>(a.recording) + byte_count_, data, len);
        byte_count_ += len;
        stop(EFBIG);
        return false;
    }
    std::memcpy(reinterpret_cast<char*>(a.recording) + byte_count_, data, len);
    byte_count_ += len;
    return true;
}
