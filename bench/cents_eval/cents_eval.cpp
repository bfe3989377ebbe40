// Cents accuracy of the pitch methods on steady tones, as a tuner reads them: sines and
// band-limited sawtooths from 82 to 988 Hz (every semitone, plus detuned by +-7, +-23 and +-49
// cents) at 44100 and 48000 Hz through the live analysis in 10-ms packets, clean and with white
// noise at 20 dB SNR, and a 5.5 Hz +-50-cent vibrato on A4. Per-hop error in cents against the
// tone's frequency, by band; the cents readout's smoothed value (PitchSmoother, 0.2 s) once the
// tone has lasted 0.3 s; aubiopitch -p yinfft on the same tones beside them when --aubio DIR is
// given (the tones are written there as WAV files; aubio-tools is evaluation-only).
//
//     cents_eval [--aubio DIR] [--method precise|default]
#include "engine/analysis_state.h"
#include "engine/pitch_method.h"
#include "engine/pitch_smoother.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double LEAD_S = 0.2; // silence before each tone
constexpr double TONE_S = 1.0; // steady tone
constexpr double SKIP_S = 0.1; // the estimate settles after the onset
constexpr double AMPLITUDE = 0.5;

struct Tone {
    double hz;
    bool saw;
    double snr_db; // 0: clean
    double vibrato_cents = 0;
};

std::vector<int16_t> synthesise(const Tone& t, int rate, double seconds, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, 1);
    const size_t lead = static_cast<size_t>(LEAD_S * rate), n = static_cast<size_t>(seconds * rate);
    std::vector<double> x(lead + n, 0.0);
    const double phase0 = std::uniform_real_distribution<double>(0, 2 * M_PI)(rng);
    double phase = phase0, power = 0;
    for (size_t k = 0; k < n; ++k) {
        const double time = static_cast<double>(k) / rate;
        const double f = t.hz * std::exp2(t.vibrato_cents / 1200 * std::sin(2 * M_PI * 5.5 * time));
        double v = 0;
        if (t.saw) {
            // Band-limited: the harmonics below 0.45 of the rate, 1/h.
            for (int h = 1; h * f < 0.45 * rate; ++h)
                v += std::sin(h * phase) / h;
            v *= 2 / M_PI;
        } else {
            v = std::sin(phase);
        }
        phase += 2 * M_PI * f / rate;
        if (phase > 2 * M_PI * 1e4) phase = std::fmod(phase, 2 * M_PI);
        x[lead + k] = AMPLITUDE * 0.8 * v;
        power += x[lead + k] * x[lead + k];
    }
    if (t.snr_db > 0) {
        const double sigma = std::sqrt(power / n / std::pow(10, t.snr_db / 10));
        for (size_t k = lead; k < x.size(); ++k)
            x[k] += sigma * gauss(rng);
    }
    std::vector<int16_t> out(x.size());
    for (size_t k = 0; k < x.size(); ++k)
        out[k] = static_cast<int16_t>(std::clamp(std::lround(x[k] * 32767), -32768l, 32767l));
    return out;
}

// Every hop's pitch of the live analysis at rate, in hop order, with the instant each value
// describes (seconds).
struct Hops {
    std::vector<double> hz, time;
};

Hops analyse(const std::vector<int16_t>& samples, int rate, int32_t method, int32_t threshold = 0) {
    analysis_reset(rate); // a fresh ring, tracker and hop count for every tone
    analysis.pitch_method.store(method);
    analysis.vol_threshold.store(threshold);
    const uint32_t packet = static_cast<uint32_t>(rate / 100);
    std::vector<int16_t> frames(2 * packet);
    HopRange range;
    Hops h;
    const uint32_t latency = pitch_latency_hops(method);
    // Silence after the tone lets the tracker decide the last hops.
    std::vector<int16_t> padded = samples;
    padded.resize(samples.size() + 10 * packet, 0);
    for (size_t at = 0; at + packet <= padded.size(); at += packet) {
        for (uint32_t k = 0; k < packet; ++k) {
            frames[2 * k] = padded[at + k];
            frames[2 * k + 1] = 0;
        }
        analysis_feed_packet(range, frames.data(), packet, false);
    }
    const uint32_t end = analysis.hop_index.load() - latency;
    const double hop_s = static_cast<double>(analysis.hop_size) / rate;
    for (uint32_t j = 0; j < end && j < analysis.history_len; ++j) {
        h.hz.push_back(analysis.pitch_history[j]);
        // The precise method's value describes the middle of its hop; the default's the end of
        // its 0.19 s window, the hop's end.
        h.time.push_back(method == PITCH_METHOD_PRECISE ? (j + 0.5) * hop_s : (j + 1) * hop_s);
    }
    return h;
}

double cents_error(double est, double truth) {
    if (!(est > 0) || !std::isfinite(est)) return NAN;
    return 1200 * std::log2(est / truth);
}

struct Errors {
    std::vector<double> abs_cents;
    size_t missed = 0; // hops with no pitch, or an octave or worse away (> 100 cents)
    void add(double e) {
        if (std::isnan(e) || std::fabs(e) > 100)
            ++missed;
        else
            abs_cents.push_back(std::fabs(e));
    }
    double quantile(double q) const {
        if (abs_cents.empty()) return NAN;
        std::vector<double> v = abs_cents;
        const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5));
        std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
        return v[k];
    }
    size_t total() const { return abs_cents.size() + missed; }
};

// aubiopitch's frames of a file: time and Hz.
std::vector<std::pair<double, double>> run_aubio(const std::string& path) {
    std::vector<std::pair<double, double>> rows;
    const std::string cmd = "aubiopitch -i '" + path + "' -p yinfft -u hertz 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return rows;
    double t, f;
    while (std::fscanf(p, "%lf %lf", &t, &f) == 2)
        rows.emplace_back(t, f);
    pclose(p);
    return rows;
}

void write_wav(const std::string& path, const std::vector<int16_t>& s, int rate) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const uint32_t data = static_cast<uint32_t>(s.size() * 2), riff = 36 + data,
                   byte_rate = static_cast<uint32_t>(rate) * 2, fmt_len = 16,
                   r = static_cast<uint32_t>(rate);
    const uint16_t pcm = 1, ch = 1, align = 2, bits = 16;
    std::fwrite("RIFF", 1, 4, f);
    std::fwrite(&riff, 4, 1, f);
    std::fwrite("WAVEfmt ", 1, 8, f);
    std::fwrite(&fmt_len, 4, 1, f);
    std::fwrite(&pcm, 2, 1, f);
    std::fwrite(&ch, 2, 1, f);
    std::fwrite(&r, 4, 1, f);
    std::fwrite(&byte_rate, 4, 1, f);
    std::fwrite(&align, 2, 1, f);
    std::fwrite(&bits, 2, 1, f);
    std::fwrite("data", 1, 4, f);
    std::fwrite(&data, 4, 1, f);
    std::fwrite(s.data(), 2, s.size(), f);
    std::fclose(f);
}

const char* band_name(double hz) {
    return hz < 160 ? "80-160" : hz < 320 ? "160-320" : hz < 640 ? "320-640" : "640-1000";
}
constexpr const char* BANDS[] = {"80-160", "160-320", "320-640", "640-1000"};

struct Table {
    // key: condition / band
    std::vector<std::pair<std::string, Errors>> rows;
    Errors& at(const std::string& key) {
        for (auto& r : rows)
            if (r.first == key) return r.second;
        rows.emplace_back(key, Errors{});
        return rows.back().second;
    }
};

void print_table(const char* title, Table& t) {
    std::printf(
        "\n%s\n| condition | band (Hz) | hops | median |err| (cents) | p95 |err| | missed |\n"
        "|---|---|---|---|---|---|\n",
        title);
    for (auto& [key, e] : t.rows) {
        const size_t slash = key.find('|');
        std::printf("| %s | %s | %zu | %.3f | %.3f | %.1f%% |\n", key.substr(0, slash).c_str(),
                    key.substr(slash + 1).c_str(), e.total(), e.quantile(0.5), e.quantile(0.95),
                    100.0 * e.missed / std::max<size_t>(1, e.total()));
    }
}

// The drone's timbre as the mixer makes it: the fundamental, 1/3 of the second partial and 1/6
// of the third.
std::vector<double> drone_tone(double hz, int rate, size_t n, double rms) {
    std::vector<double> d(n);
    double power = 0;
    for (size_t k = 0; k < n; ++k) {
        const double ph = 2 * M_PI * hz * k / rate;
        d[k] = std::sin(ph) + std::sin(2 * ph) / 3 + std::sin(3 * ph) / 6;
        power += d[k] * d[k];
    }
    const double scale = rms / std::sqrt(power / n);
    for (double& v : d)
        v *= scale;
    return d;
}

// Mean of the smoothed readout (cents from truth) over 0.3 s .. the end of a tone.
double smoothed_mean(const Hops& h, double truth_hz) {
    PitchSmoother smoother(20);
    double sum = 0;
    int n = 0;
    for (size_t j = 0; j < h.hz.size(); ++j) {
        const double t = h.time[j] - LEAD_S;
        if (t < 0 || t > TONE_S - 0.05) continue;
        const double m =
            h.hz[j] > 0 && std::isfinite(h.hz[j]) ? 69 + 12 * std::log2(h.hz[j] / 440) : 0;
        const double sm = smoother.push(m);
        if (t < 0.3 || !(sm > 0)) continue;
        sum += (sm - (69 + 12 * std::log2(truth_hz / 440))) * 100;
        ++n;
    }
    return n ? sum / n : NAN;
}

// A drone on C3 leaking into the input 20 dB below a sung (sawtooth) note: how far it moves the
// note's smoothed reading; and the drone alone at that level: how many hops show a pitch at the
// default threshold (7000) and with no threshold.
void drone_leakage(int32_t method, uint32_t seed) {
    std::printf("\ndrone on C3 (130.81 Hz, organ timbre) leaking 20 dB below a sawtooth voice "
                "(-8 dBFS peak):\n| rate | voice | reading without | with drone | moved "
                "(cents) |\n|---|---|---|---|---|\n");
    double worst = 0;
    for (int rate : {44100, 48000}) {
        for (int midi : {48, 52, 55, 57, 60, 64, 67, 69, 72}) {
            const double hz = 440 * std::exp2((midi - 69) / 12.0);
            const auto voice = synthesise(Tone{hz, true, 0}, rate, TONE_S, seed++);
            double power = 0;
            const size_t lead = static_cast<size_t>(LEAD_S * rate);
            for (size_t k = lead; k < voice.size(); ++k)
                power += double(voice[k]) * voice[k];
            const double voice_rms = std::sqrt(power / (voice.size() - lead));
            const auto drone = drone_tone(130.8128, rate, voice.size(), voice_rms / 10);
            std::vector<int16_t> mixed(voice.size());
            for (size_t k = 0; k < voice.size(); ++k)
                mixed[k] = static_cast<int16_t>(std::clamp(
                    std::lround(voice[k] + (k >= lead ? drone[k] : 0.0)), -32768l, 32767l));
            const double clean = smoothed_mean(analyse(voice, rate, method), hz);
            const double with = smoothed_mean(analyse(mixed, rate, method), hz);
            worst = std::max(worst, std::fabs(with - clean));
            std::printf("| %d | MIDI %d | %.3f | %.3f | %.3f |\n", rate, midi, clean, with,
                        with - clean);
        }
    }
    std::printf("worst move: %.3f cents\n", worst);
    // The drone alone at the level it has 20 dB below a -8 dBFS sawtooth.
    for (int32_t threshold : {7000, 0}) {
        const int rate = 44100;
        const auto voice = synthesise(Tone{220, true, 0}, rate, TONE_S, seed++);
        double power = 0;
        for (int16_t v : voice)
            power += double(v) * v;
        const double rms = std::sqrt(power / (TONE_S * rate));
        const auto d = drone_tone(130.8128, rate, voice.size(), rms / 10);
        std::vector<int16_t> alone(voice.size(), 0);
        const size_t lead = static_cast<size_t>(LEAD_S * rate);
        for (size_t k = lead; k < alone.size(); ++k)
            alone[k] = static_cast<int16_t>(std::lround(d[k]));
        const Hops h = analyse(alone, rate, method, threshold);
        int shown = 0, hops = 0;
        for (size_t j = 0; j < h.hz.size(); ++j) {
            const double t = h.time[j] - LEAD_S;
            if (t < SKIP_S || t > TONE_S - 0.05) continue;
            ++hops;
            shown += h.hz[j] > 0 && std::isfinite(h.hz[j]);
        }
        std::printf("drone alone (-28 dBFS), threshold %d: %d of %d hops show a pitch\n", threshold,
                    shown, hops);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string aubio_dir;
    int32_t method = PITCH_METHOD_PRECISE;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--aubio") && i + 1 < argc) aubio_dir = argv[++i];
        if (!std::strcmp(argv[i], "--method") && i + 1 < argc)
            method =
                std::strcmp(argv[++i], "default") ? PITCH_METHOD_PRECISE : PITCH_METHOD_DEFAULT;
    }
    Table ours, aubio, smoothed_table;
    double worst_smoothed = 0;
    size_t smoothed_hops = 0, smoothed_within = 0;
    uint32_t seed = 1;
    for (int rate : {44100, 48000}) {
        for (bool saw : {false, true}) {
            for (double snr : {0.0, 20.0}) {
                for (int midi = 40; midi <= 83; ++midi) {
                    std::vector<double> detunes = {0};
                    if (midi % 4 == 0) detunes = {0, -7, 7, -23, 23, -49, 49};
                    for (double detune : detunes) {
                        const double hz = 440 * std::exp2((midi - 69 + detune / 100) / 12);
                        const Tone tone{hz, saw, snr};
                        const auto samples = synthesise(tone, rate, TONE_S, seed++);
                        const std::string cond = std::string(saw ? "saw" : "sine") + " " +
                                                 std::to_string(rate) +
                                                 (snr > 0 ? " 20dB" : " clean");
                        const std::string key = cond + "|" + band_name(hz);
                        const Hops h = analyse(samples, rate, method);
                        PitchSmoother smoother(20);
                        for (size_t j = 0; j < h.hz.size(); ++j) {
                            const double t = h.time[j] - LEAD_S;
                            if (t < 0 || t > TONE_S - 0.05) continue;
                            const double midi_est = h.hz[j] > 0 && std::isfinite(h.hz[j])
                                                        ? 69 + 12 * std::log2(h.hz[j] / 440)
                                                        : 0;
                            const double s = smoother.push(midi_est);
                            if (t < SKIP_S) continue;
                            ours.at(key).add(cents_error(h.hz[j], hz));
                            if (t >= 0.3) {
                                const double err =
                                    s > 0 ? (s - (69 + 12 * std::log2(hz / 440))) * 100 : 1e9;
                                smoothed_table.at(key).add(err);
                                if (snr == 0) {
                                    ++smoothed_hops;
                                    smoothed_within += std::fabs(err) <= 0.2;
                                    worst_smoothed = std::max(worst_smoothed, std::fabs(err));
                                }
                            }
                        }
                        if (!aubio_dir.empty()) {
                            const std::string path = aubio_dir + "/tone.wav";
                            write_wav(path, samples, rate);
                            for (const auto& [t, f] : run_aubio(path)) {
                                const double rel = t - LEAD_S;
                                if (rel < SKIP_S || rel > TONE_S - 0.05) continue;
                                aubio.at(key).add(cents_error(f, hz));
                            }
                        }
                    }
                }
            }
        }
    }
    // Vibrato: 5.5 Hz, +-50 cents around A4, 3 s; the smoothed readout's mean from 0.5 s on.
    Table vib;
    std::printf("\nvibrato 5.5 Hz +-50 cents on A4 (3 s), smoothed readout from 0.5 s:\n"
                "| rate | wave | mean (cents from A4) | min | max |\n|---|---|---|---|---|\n");
    for (int rate : {44100, 48000})
        for (bool saw : {false, true}) {
            const Tone tone{440, saw, 0, 50};
            const Hops h = analyse(synthesise(tone, rate, 3.0, seed++), rate, method);
            PitchSmoother smoother(20);
            double sum = 0, lo = 1e9, hi = -1e9;
            int n = 0;
            for (size_t j = 0; j < h.hz.size(); ++j) {
                const double t = h.time[j] - LEAD_S;
                if (t < 0 || t > 2.95) continue;
                const double m =
                    h.hz[j] > 0 && std::isfinite(h.hz[j]) ? 69 + 12 * std::log2(h.hz[j] / 440) : 0;
                const double s = smoother.push(m);
                if (t < 0.5 || !(s > 0)) continue;
                const double c = (s - 69) * 100;
                sum += c;
                lo = std::min(lo, c);
                hi = std::max(hi, c);
                ++n;
            }
            std::printf("| %d | %s | %.2f | %.1f | %.1f |\n", rate, saw ? "saw" : "sine",
                        n ? sum / n : NAN, lo, hi);
        }
    drone_leakage(method, seed);
    const char* name = method == PITCH_METHOD_PRECISE ? "precise" : "default";
    std::string title = std::string("per-hop error, ") + name + " method";
    print_table(title.c_str(), ours);
    title = std::string("smoothed readout (0.2 s) from 0.3 s into the tone, ") + name;
    print_table(title.c_str(), smoothed_table);
    std::printf("\nclean tones, smoothed readout from 0.3 s: %zu of %zu hops within 0.2 cent "
                "(%.2f%%), worst %.3f cents\n",
                smoothed_within, smoothed_hops,
                100.0 * smoothed_within / std::max<size_t>(1, smoothed_hops), worst_smoothed);
    if (!aubio_dir.empty()) print_table("per-frame error, aubiopitch -p yinfft", aubio);
    (void)BANDS;
    return 0;
}
