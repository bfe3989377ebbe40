// End-to-end test helpers.
#include "tests/e2e/e2e_helpers.h"

#include "audio/device_list.h"
#include "tests/support/pulse_server.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace e2e {

// Makes test tones, reads recorded or saved audio back, and answers file dialogs for the
// end-to-end tests. The tone writers put a stereo file into the test output directory and return
// its path, for playing or opening in the program. The readers turn raw or WAV bytes into 16-bit
// samples, which the measuring functions reduce to a crossing rate or a peak.
std::string write_stereo_sine(const std::string& name, double hz, double seconds, int rate,
                              int16_t amplitude) {
    const std::string path = test_support::output_dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto frames = static_cast<int64_t>(seconds * rate);
    for (int64_t i = 0; i < frames; ++i) {
        const auto s = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
        out.write(reinterpret_cast<const char*>(&s), 2);
        out.write(reinterpret_cast<const char*>(&s), 2);
    }
    return path;
}

std::string ffmpeg_sine_wav(const std::string& name, double hz, double seconds, int rate) {
    const std::string path = test_support::output_dir() + "/" + name;
    const std::string source =
        "sine=frequency=" + std::to_string(hz) + ":duration=" + std::to_string(seconds);
    std::string out;
    test_support::run_command({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", source,
                               "-af", "volume=4", "-ar", std::to_string(rate), "-ac", "2", path},
                              &out, 30000);
    return path;
}

std::vector<int16_t> read_raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Halving rounds down, so an odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Accepts only a mono 16-bit file with a plain 44-byte header. On false, samples is untouched, but
// rate may already be overwritten.
bool read_wav_samples(const std::string& path, std::vector<int16_t>& samples, uint32_t& rate) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") ||
        bytes.compare(36, 4, "data") != 0)
        return false;
    uint32_t riff = 0, data = 0;
    uint16_t channels = 0, bits = 0;
    std::memcpy(&riff, bytes.data() + 4, 4);
    std::memcpy(&channels, bytes.data() + 22, 2);
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::memcpy(&bits, bytes.data() + 34, 2);
    std::memcpy(&data, bytes.data() + 40, 4);
    // The sizes must agree exactly: 44100 mono samples make data 88200, riff 88236 and a file of
    // 88244 bytes.
    if (channels != 1 || bits != 16 || riff != 36 + data || bytes.size() != 44 + data) return false;
    samples.resize(data / 2);
    std::memcpy(samples.data(), bytes.data() + 44, data);
    return true;
}

// Call this before opening the dialog: a modal dialog blocks its caller, and the timer fires
// inside the dialog's own event loop. It answers one dialog; an empty path cancels it.
void answer_file_dialog(const QString& path) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before answering, so that events handled during the accept cannot answer twice.
        // Deletion is deferred because this lambda belongs to the timer.
        timer->stop();
        timer->deleteLater();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name field: the dialog reads it as the user's entry, whatever its
        // file list has loaded so far.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (name)
            name->setText(path);
        else
            dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own accept, virtually
    });
    timer->start();
}

// Counts sign changes in the left channel. A sine crosses twice per cycle, so 440 Hz gives about
// 880.
double crossings_per_second(const std::vector<int16_t>& stereo, int rate) {
    int crossings = 0;
    for (size_t i = 2; i < stereo.size(); i += 2)
        if ((stereo[i - 2] < 0) != (stereo[i] < 0)) ++crossings;
    return stereo.size() < 4 ? 0 : crossings * rate / (stereo.size() / 2.0);
}

// Widening before abs lets -32768 count as 32768; no samples give 0.
int peak(const std::vector<int16_t>& samples) {
    int p = 0;
    for (int16_t s : samples)
        p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

} // namespace e2e
