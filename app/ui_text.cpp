// The table of the interface texts. Each row: resource, key, the Japanese text and the English
// text (UTF-8); ui_language chooses the column. Another language adds its column here.
#include "app/ui_text.h"

#include "app/control_ids.h"
#include "app/failure_explanation.h"
#include "app/settings_form.h"
#include "app/ui_language.h"

#include <QtGlobal>

namespace {

using namespace text_key;

// An aggregate of plain ints and literal pointers, so the table can be constexpr: it needs no
// start-up code and can be checked while compiling. The two ints together identify a text. Rows
// are found by scanning, not by position, so their order is free and the rows of one resource need
// not stand together: the Rhythm Analysis menu item sits beside its dialog's rows, far from the
// first MENU rows. Of two rows with the same pair, the later one would never be shown.
struct UiTextRow {
    // Gives each group of texts its own space of keys, so the same key can serve several groups:
    // TITLE is "Options" under SETTINGS_DIALOG and "Error" under FAILURE_BOX, and ids::OPEN_AUDIO
    // is "&Open Audio..." under MENU but "Open File" under FILE_DIALOG. A right key passed with
    // the wrong resource can therefore return another group's wording without any complaint.
    int resource;
    // A control's id, a named text constant, a bare number, or a value computed from an id. The
    // computed ones let one control own several texts: ids::START gives "Start",
    // while_running(ids::START) "Stop", and tooltip_of(ids::START) its tooltip. Numbered choices
    // work the same way, as temperament_entry(0) to temperament_entry(4) do. Lookups compare plain
    // numbers, so a computed key must differ from all other keys of its resource.
    // res::GUIDE_RESULTS is a resource for the results rows and a key under FILE_DIALOG; the two
    // uses do not meet, because the fields are compared separately.
    int key;
    // Stays a UTF-8 literal until a lookup converts it. In menu texts "&" marks the letter Qt uses
    // as the mnemonic; Japanese words offer no such letter, so one is added in brackets, as in
    // ファイル(&F). The temperament rows other than equal temperament put the short name before a
    // full-width bracket, and tuning_caption() cuts there: ピタゴラス音律（調の主音から） appears in the caption
    // as ピタゴラス音律. A new temperament row needs the same shape, or its whole explanation lands in
    // the caption.
    const char* ja;
    // Has to carry the same place markers as ja, because callers fill them with QString::arg
    // whatever the language is: RHYTHM_SUMMARY has %1 to %8 in both columns. The markers may stand
    // in another order, since arg goes by their numbers. A "%" without a digit after it is kept,
    // so "%7 %" filled with 85 reads "85 %". The patterns in the file filters, such as *.mid, must
    // agree too, or the language would change which files a dialog lists. In temperament rows the
    // space before "(" matters: tuning_caption() searches for both characters together.
    const char* en;
};

// clang-format off
constexpr UiTextRow UI_TEXTS[] = {
    {res::PROGRAM, TITLE, "Sorvana", "Sorvana"},
    {res::PROGRAM, OK, "OK", "OK"},
    {res::PROGRAM, CANCEL, "キャンセル", "Cancel"},

    {res::MENU, FILE_MENU, "ファイル(&F)", "&File"},
    {res::MENU, ids::OPEN_AUDIO, "音声を開く...(&O)", "&Open Audio..."},
    {res::MENU, ids::SAVE_AUDIO, "音声を保存...(&S)", "&Save Audio..."},
    {res::MENU, ids::EXIT, "終了(&X)", "E&xit"},
    {res::MENU, TOOL_MENU, "ツール(&T)", "&Tools"},
    {res::MENU, ids::TEMPO_ANALYSIS, "テンポ解析(&A)", "Tempo &Analysis"},
    {res::MENU, ids::PRECISE_PITCH, "高精度ピッチ推定(&P)", "&Precise Pitch Estimation"},
    {res::MENU, ids::AUTO_LEVEL_GATE, "自動レベルゲート(&G)", "Automatic Level &Gate"},
    {res::MENU, ids::LATENCY_MEASURE, "レイテンシ測定(&L)...", "&Latency Measurement..."},
    {res::MENU, ids::LATENCY_COMPENSATION, "レイテンシ補正(&C)", "Latency &Compensation"},
    {res::MENU, ids::SETTINGS_DIALOG, "設定(&O)...", "&Options..."},
    {res::MENU, ids::SHOW_NOTES, "ノートを表示(&N)", "Show &Notes"},
    {res::MENU, ids::EXPORT_NOTES, "ノートを書き出す(&E)...", "&Export Notes..."},
    {res::MENU, ids::OPEN_GUIDE, "ガイドを開く(&G)...", "Open &Guide..."},
    {res::MENU, ids::CLOSE_GUIDE, "ガイドを閉じる(&U)", "Clos&e Guide"},
    {res::MENU, HELP_MENU, "ヘルプ(&H)", "&Help"},
    {res::MENU, ids::ABOUT, "バージョン情報(&A)...", "&About..."},
    {res::MENU, ids::SHORTCUTS, "キーボードショートカット(&K)...", "&Keyboard Shortcuts..."},
    {res::SHORTCUTS_BOX, TITLE, "キーボードショートカット", "Keyboard Shortcuts"},
    {res::SHORTCUTS_BOX, SHORTCUT_LIST, "Space\t開始 / 停止（数値欄の中でも）\nCtrl+O\t音声を開く\nCtrl+S\t音声を保存\nEnter\t数値欄の値を使う\nマウスホイール\t音高軸のスクロール\nShift+マウスホイール\t時間軸のスクロール\nレベルメーターをクリック\tしきい値を設定", "Space\tStart / Stop (also in the number fields)\nCtrl+O\tOpen audio\nCtrl+S\tSave audio\nEnter\tUse the number typed in a field\nMouse wheel\tScroll the pitch axis\nShift+mouse wheel\tScroll the time axis\nClick on the level meter\tSet the threshold"},

    {res::PANEL, label_of(ids::BPM_EDIT), "BPM", "BPM"},
    {res::PANEL, label_of(ids::BEAT_EDIT), "拍子", "Beats"},
    {res::PANEL, label_of(ids::MS_EDIT), "ms", "ms"},
    {res::PANEL, ids::METRONOME, "メトロノーム", "Metronome"},
    {res::PANEL, ids::METRONOME_SETTINGS, "...", "..."},
    {res::PANEL, label_of(ids::ZOOM_X_OUT), "拡大縮小：", "Zoom:"},
    {res::PANEL, ids::ZOOM_X_OUT, "-", "-"},
    {res::PANEL, ids::ZOOM_X_IN, "+", "+"},
    {res::PANEL, ids::ZOOM_Y_IN, "+", "+"},
    {res::PANEL, ids::ZOOM_Y_OUT, "-", "-"},
    {res::PANEL, label_of(ids::KEY), "調：", "Key:"},
    {res::PANEL, ids::RECORD, "録音", "Record"},
    {res::PANEL, ids::START, "開始", "Start"},
    {res::PANEL, while_running(ids::START), "停止", "Stop"},
    {res::PANEL, ids::PLAY, "再生", "Play"},
    {res::PANEL, while_running(ids::PLAY), "停止", "Stop"},
    {res::PANEL, ids::CLEAR, "クリア", "Clear"},

    {res::PANEL, tooltip_of(ids::DEVICE), "入力デバイス", "Input device"},
    {res::PANEL, DEVICE_GONE, "%1（切断）", "%1 (disconnected)"},
    {res::PANEL, QUIET_HINT_FIRST, "入力が小さい", "Input too low"},
    {res::PANEL, QUIET_HINT_SECOND, "メーターをクリック", "click the meter"},
    {res::PANEL, QUIET_HINT_TOOLTIP, "入力が小さい — メーターをクリックしてしきい値を下げる", "Input too low: click the meter to lower the threshold"},
    {res::PANEL, CLIP_TOOLTIP, "赤い印：入力が割れました（音量が最大に達しました）。入力の音量を下げてください。2チャンネルの入力なら、設定の「入力を平均する」も効きます。", "Red mark: the input clipped (it reached full scale). Lower the input gain; for a two-channel input, Average the input channels in the Options helps too."},
    {res::PANEL, REJECTED_NUMBER, "%1～%2の整数を入力してください（この値は使われていません）", "Enter a whole number from %1 to %2 (this value is not in use)"},
    {res::PANEL, tooltip_of(ids::BPM_EDIT), "拍の速さ（1分あたりの拍数）", "Tempo (beats per minute)"},
    {res::PANEL, tooltip_of(ids::BEAT_EDIT), "1小節の拍数", "Beats per bar"},
    {res::PANEL, tooltip_of(ids::MS_EDIT), "拍の位置のずれ（ミリ秒）", "Offset of the beats (milliseconds)"},
    {res::PANEL, tooltip_of(ids::METRONOME), "拍に合わせてクリック音を鳴らす", "Play a click on the beats"},
    {res::PANEL, tooltip_of(ids::METRONOME_SETTINGS), "メトロノームのパターンを選ぶ", "Choose the metronome pattern"},
    {res::PANEL, tooltip_of(ids::ZOOM_X_OUT), "時間軸を縮小", "Zoom the time axis out"},
    {res::PANEL, tooltip_of(ids::ZOOM_X_IN), "時間軸を拡大", "Zoom the time axis in"},
    {res::PANEL, tooltip_of(ids::ZOOM_Y_IN), "音高軸を拡大", "Zoom the pitch axis in"},
    {res::PANEL, tooltip_of(ids::ZOOM_Y_OUT), "音高軸を縮小", "Zoom the pitch axis out"},
    {res::PANEL, tooltip_of(ids::KEY), "音階線の調", "Key of the scale lines"},
    {res::PANEL, tooltip_of(ids::RECORD), "入力を録音する（開始の後とファイルを開いた後は、クリアするまで変えられません）", "Record the input (after a capture or a file open it stays as it is until Clear)"},
    {res::PANEL, tooltip_of(ids::START), "入力の解析を開始・停止（Space）", "Start or stop analysing the input (Space)"},
    {res::PANEL, tooltip_of(ids::PLAY), "録音をクリック音と一緒に再生・停止", "Play or stop the recording with the click"},
    {res::PANEL, tooltip_of(ids::CLEAR), "グラフと録音を消去", "Clear the graph and the recording"},
    {res::PANEL, tooltip_of(ids::LEVEL_METER), "入力レベル　しきい値：%1（クリックした位置に設定）", "Input level, threshold: %1 (a click sets it)"},
    {res::PANEL, tooltip_of(ids::PITCH_READOUT), "最新の音高", "Latest pitch"},

    {res::METRONOME_DIALOG, TITLE, "メトロノーム設定", "Metronome Settings"},
    {res::METRONOME_DIALOG, 40007, "4分", "Quarters"},
    {res::METRONOME_DIALOG, 40009, "4分奇数拍", "Quarters, odd beats"},
    {res::METRONOME_DIALOG, 40010, "4分偶数拍", "Quarters, even beats"},
    {res::METRONOME_DIALOG, 40011, "8分", "Eighths"},
    {res::METRONOME_DIALOG, 40012, "8分裏拍", "Eighths, off-beats"},

    {res::MENU, ids::RHYTHM_ANALYSIS, "リズム解析(&Y)...", "Rh&ythm Analysis..."},
    {res::RHYTHM_DIALOG, TITLE, "リズム解析", "Rhythm Analysis"},
    {res::RHYTHM_DIALOG, RHYTHM_SUMMARY, "オンセット %1 個（%2）\n平均のずれ：%3 ms（%4）\nばらつき（標準偏差）：%5 ms\n±%6 ms 以内：%7 %\nテンポの変化：%8", "%1 onsets (%2)\nMean offset: %3 ms (%4)\nSpread (s.d.): %5 ms\nWithin ±%6 ms: %7 %\nTempo drift: %8"},
    {res::RHYTHM_DIALOG, RHYTHM_GRID, "%1 BPM、%2", "%1 BPM, %2"},
    {res::RHYTHM_DIALOG, RHYTHM_RUSHING, "走り気味", "rushing"},
    {res::RHYTHM_DIALOG, RHYTHM_DRAGGING, "遅れ気味", "dragging"},
    {res::RHYTHM_DIALOG, RHYTHM_STEADY, "ほぼジャスト", "on the beat"},
    {res::RHYTHM_DIALOG, RHYTHM_DRIFT, "%1 BPM/分", "%1 BPM per minute"},
    {res::RHYTHM_DIALOG, RHYTHM_NO_DRIFT, "（10 秒以上のテイクで求めます）", "(found for takes of 10 s or more)"},
    {res::RHYTHM_DIALOG, RHYTHM_NONE, "オンセットがありません。録音するかファイルを開いてください。", "No onsets yet: capture a take or open a file."},
    {res::RHYTHM_DIALOG, RHYTHM_AXIS, "ずれ（ms、5 ms ごと）", "Offset (ms, 5-ms bins)"},
    {res::TEMPO_DIALOG, TITLE, "テンポ解析", "Tempo Analysis"},
    {res::TEMPO_DIALOG, label_of(40013), "候補：", "Candidates:"},

    {res::ABOUT_DIALOG, TITLE, "バージョン情報", "About"},
    {res::ABOUT_DIALOG, PRODUCT_LINE, "音階＆リズム測定ソフト Sorvana", "Sorvana, pitch and rhythm measurement"},
    {res::ABOUT_DIALOG, VERSION_LINE, "Version %1", "Version %1"},
    {res::ABOUT_DIALOG, COPYRIGHT_LINE, "Copyright (C) 2026 the Sorvana developers", "Copyright (C) 2026 the Sorvana developers"},
    {res::ABOUT_DIALOG, LICENSE_LINE, "GNU 一般公衆利用許諾書 第3版以降（GPL-3.0-or-later）のもとで配布されるフリーソフトウェアです。無保証です。", "Free software under the GNU General Public License, version 3 or later (GPL-3.0-or-later), with NO WARRANTY."},

    {res::NOTE_MENU, NOTE_SPLIT, "ここで分割", "Split Here"},
    {res::NOTE_MENU, NOTE_MERGE, "次のノートと結合", "Merge with Next"},
    {res::NOTE_MENU, NOTE_SNAP_SEMITONE, "半音に合わせる", "Snap to Semitone"},
    {res::NOTE_MENU, NOTE_SNAP_MEDIAN, "曲線の中央値に合わせる", "Snap to Curve Median"},
    {res::NOTE_MENU, NOTE_DELETE, "削除", "Delete"},
    {res::NOTE_EXPORT_DIALOG, TITLE, "ノートを書き出す", "Export Notes"},
    {res::NOTE_EXPORT_DIALOG, NOTE_FORMAT, "形式：", "Format:"},
    {res::NOTE_EXPORT_DIALOG, NOTE_FORMAT_MIDI, "MIDI ファイル", "MIDI file"},
    {res::NOTE_EXPORT_DIALOG, NOTE_FORMAT_MUSICXML, "MusicXML 楽譜（拍に量子化）", "MusicXML score (quantised to the beat)"},
    {res::NOTE_EXPORT_DIALOG, NOTE_QUANTISE, "最小の音価：", "Shortest note value:"},
    {res::NOTE_EXPORT_DIALOG, NOTE_VALUE_4, "4分音符", "Quarter"},
    {res::NOTE_EXPORT_DIALOG, NOTE_VALUE_8, "8分音符", "Eighth"},
    {res::NOTE_EXPORT_DIALOG, NOTE_VALUE_16, "16分音符", "Sixteenth"},
    {res::NOTE_EXPORT_DIALOG, NOTE_VALUE_32, "32分音符", "Thirty-second"},
    {res::NOTE_EXPORT_DIALOG, NOTE_BEND, "セントをピッチベンドで残す", "Keep the cents as pitch bend"},
    {res::NOTE_EXPORT_DIALOG, NOTE_MIDI_FILTER, "MIDI ファイル (*.mid)", "MIDI files (*.mid)"},
    {res::NOTE_EXPORT_DIALOG, NOTE_MUSICXML_FILTER, "MusicXML (*.musicxml)", "MusicXML (*.musicxml)"},
    {res::NOTE_EXPORT_DIALOG, NOTE_NONE, "書き出すノートがありません。録音するかファイルを開いてください。", "There are no notes to export. Record a take or open a file first."},
    {res::LATENCY_DIALOG, TITLE, "レイテンシ測定", "Latency Measurement"},
    {res::LATENCY_DIALOG, LATENCY_LISTENING, "クリック音を8回鳴らし、録音デバイスで聞いています...", "Playing eight clicks and listening on the capture device..."},
    {res::LATENCY_DIALOG, LATENCY_RESULT, "補正値は、サーバーが報告しない遅れ（変換器、空気、ケーブル、外部機器）です。\n\nOKで補正値を保存し、レイテンシ補正を有効にします。", "The extra is the delay the sound server does not report (converters, air, cables, an external interface).\n\nOK stores the extra and turns latency compensation on."},
    {res::LATENCY_DIALOG, LATENCY_NO_CLICK, "クリック音が見つかりませんでした。音量を上げる、マイクをスピーカーに近づける、または録音デバイスに出力のモニターを選んでから、もう一度測定してください。", "No click was found. Turn the volume up, put the microphone near the speaker, or choose the output's monitor as the capture device, then measure again."},
    {res::LATENCY_DIALOG, LATENCY_INTRO, "出力からクリック音を8回鳴らし、ツールバーで選んだ録音デバイスで聞いて、音が戻るまでの遅れを測ります（約4秒）。\n\n始める前に：マイクをスピーカーの近くに置いて音量を上げるか、録音デバイスに出力のモニターを選んでください。ヘッドホンでは測れません。\n\n準備ができたら「開始」を押してください。", "Sorvana plays eight clicks on the output and listens on the capture device chosen in the toolbar, to measure how late the sound comes back (about four seconds).\n\nBefore you start: put the microphone near the speaker and turn the volume up, or choose the output's monitor as the capture device. Headphones cannot be measured.\n\nPress Start when ready."},
    {res::LATENCY_DIALOG, LATENCY_ROUND_TRIP, "往復の遅れ：", "Round trip:"},
    {res::LATENCY_DIALOG, LATENCY_REPORTED, "サーバーが報告する分：", "Reported by the sound server:"},
    {res::LATENCY_DIALOG, LATENCY_EXTRA, "補正値：", "Extra:"},
    {res::LATENCY_DIALOG, LATENCY_START, "開始", "Start"},
    {res::LATENCY_DIALOG, LATENCY_AGAIN, "再測定", "Measure Again"},
    {res::LATENCY_DIALOG, LATENCY_NOTHING_TO_ADD, "測った往復は、サーバーが報告する遅れ以下でした。録音デバイスがクリック音を送られたとおりに聞いている（出力のモニターなど）ので、補正するものはありません。\n\nOKで補正値を0にします。レイテンシ補正の設定は変えません。", "The measured round trip is no longer than what the sound server reports: the capture device hears the clicks as they are sent (an output's monitor, for one), so there is nothing to compensate.\n\nOK sets the extra to 0 and leaves latency compensation as it is."},

    {res::SETTINGS_DIALOG, TITLE, "設定", "Options"},
    {res::SETTINGS_DIALOG, label_of(1007), "再生デバイス：", "Playback device:"},
    {res::SETTINGS_DIALOG, label_of(1006), "録音デバイス：", "Recording device:"},
    {res::SETTINGS_DIALOG, settings_page_key(SettingsPage::io), "入出力", "Input and output"},
    {res::SETTINGS_DIALOG, settings_page_key(SettingsPage::pitch), "ピッチ", "Pitch"},
    {res::SETTINGS_DIALOG, settings_page_key(SettingsPage::rhythm), "リズム", "Rhythm"},
    {res::SETTINGS_DIALOG, ids::settings_ids::METER_DB, "レベルメーターをdBで表示する（−60～0 dBFS）", "Level meter in dB (-60 to 0 dBFS)"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::LANGUAGE), "表示言語（次回の起動から）：", "Language (from the next start):"},
    {res::SETTINGS_DIALOG, ids::settings_ids::INPUT_AVERAGE, "入力を平均する（2チャンネルの入力が割れるとき）", "Average the input channels (for a two-channel input that clips)"},
    {res::SETTINGS_DIALOG, ids::settings_ids::LEVEL_GATE, "しきい値を入力の雑音に合わせる（自動レベルゲート）", "Set the threshold from the input's noise (automatic level gate)"},

    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::REFERENCE_HZ), "基準音 A4：", "Reference A4:"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::REFERENCE_PRESET), "基準音の候補：", "Reference presets:"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::TRANSPOSE), "移調楽器：", "Transposing instrument:"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::TEMPERAMENT), "音律：", "Temperament:"},
    {res::SETTINGS_DIALOG, ids::settings_ids::temperament_entry(0), "平均律", "Equal temperament"},
    {res::SETTINGS_DIALOG, ids::settings_ids::temperament_entry(1), "ピタゴラス音律（調の主音から）", "Pythagorean (from the key's tonic)"},
    {res::SETTINGS_DIALOG, ids::settings_ids::temperament_entry(2), "中全音律 1/4 コンマ（調の主音から）", "Quarter-comma meantone (from the key's tonic)"},
    {res::SETTINGS_DIALOG, ids::settings_ids::temperament_entry(3), "純正律（調の主音から）", "Just intonation (from the key's tonic)"},
    {res::SETTINGS_DIALOG, ids::settings_ids::temperament_entry(4), "Scala ファイル（調の主音から）", "Scala file (from the key's tonic)"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::SCALA_FILE), "Scala ファイル：", "Scala file:"},
    {res::SETTINGS_DIALOG, ids::settings_ids::SCALA_CHOOSE, "参照...", "Browse..."},
    {res::SETTINGS_DIALOG, SCALA_FILTER, "Scala 音階(*.scl)", "Scala scales(*.scl)"},
    {res::SETTINGS_DIALOG, SCALA_UNREADABLE, "ファイルを読めません。", "The file cannot be read."},
    {res::SETTINGS_DIALOG, SCALA_REFUSED, "この Scala ファイルは使えません：%1", "This Scala file cannot be used: %1"},
    {res::SETTINGS_DIALOG, SCALA_NONE, "（ファイルなし）", "(no file)"},
    {res::SETTINGS_DIALOG, ids::settings_ids::DRONE, "ドローン（基準の持続音）を鳴らす\nマイクに入ると歌声と区別されないため、ヘッドホンで聞いてください", "Sound a drone (a steady reference tone)\nUse headphones: a drone the microphone picks up is read like a sung note"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::DRONE_VOLUME), "ドローンの音量：", "Drone volume:"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::DRONE_NOTE), "ドローンの音：", "Drone note:"},
    {res::SETTINGS_DIALOG, DRONE_TONIC_ENTRY, "調の主音", "The key's tonic"},
    {res::SETTINGS_DIALOG, DRONE_GUIDE_ENTRY, "ガイドの音（録音中）", "The guide's note (while capturing)"},
    {res::SETTINGS_DIALOG, ids::settings_ids::CENTS_READOUT, "セント表示（最も近い音とのずれ）", "Cents readout (the deviation from the nearest note)"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::CENTS_GREEN), "緑の範囲 ±：", "Green within ±:"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::CENTS_AMBER), "黄の範囲 ±：", "Amber within ±:"},
    {res::SETTINGS_DIALOG, ids::settings_ids::ONSET_MARKS, "オンセットを表示（レベル表示に拍とのずれを色で）", "Show onsets (coloured by their offset from the grid on the level strip)"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::RHYTHM_SUBDIVISION), "判定するグリッド：", "Grid to judge on:"},
    {res::SETTINGS_DIALOG, ids::settings_ids::subdivision_entry(0), "4分音符（拍）", "Quarter notes (beats)"},
    {res::SETTINGS_DIALOG, ids::settings_ids::subdivision_entry(1), "8分音符", "Eighth notes"},
    {res::SETTINGS_DIALOG, ids::settings_ids::subdivision_entry(2), "8分3連符", "Eighth-note triplets"},
    {res::SETTINGS_DIALOG, ids::settings_ids::subdivision_entry(3), "16分音符", "Sixteenth notes"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::RHYTHM_ON_MS), "ジャスト ±：", "On the beat within ±:"},
    {res::SETTINGS_DIALOG, label_of(ids::settings_ids::RHYTHM_OFF_MS), "少し早い・遅い ±：", "Slightly early or late within ±:"},
    {res::SETTINGS_DIALOG, TRANSPOSE_C, "C（移調なし）", "C (not transposing)"},
    {res::SETTINGS_DIALOG, TRANSPOSE_SEMITONES, "%1 半音", "%1 semitones"},
    {res::SETTINGS_DIALOG, TRANSPOSE_NAMED, "%1 管（%2 半音）", "in %1 (%2 semitones)"},
    {res::PANEL, TUNING_CAPTION, "A4 = %1 Hz", "A4 = %1 Hz"},
    {res::PANEL, TUNING_TRANSPOSED, "移調 %1", "transposed %1"},

    {res::FILE_DIALOG, ids::OPEN_AUDIO, "ファイルを開く", "Open File"},
    {res::FILE_DIALOG, ids::SAVE_AUDIO, "名前を付けて保存", "Save As"},
    {res::FILE_DIALOG, AUDIO_FILES_FILTER, "音声ファイル(*.wav *.mp3 *.ogg *.oga *.opus *.flac *.m4a *.aac *.wma *.aiff *.aif *.wv *.ape *.amr *.caf *.au *.mka *.mp4 *.m4v *.mov *.mkv *.webm *.avi *.wmv *.mpg *.mpeg *.ts *.flv)",
     "Audio files(*.wav *.mp3 *.ogg *.oga *.opus *.flac *.m4a *.aac *.wma *.aiff *.aif *.wv *.ape *.amr *.caf *.au *.mka *.mp4 *.m4v *.mov *.mkv *.webm *.avi *.wmv *.mpg *.mpeg *.ts *.flv)"},
    {res::FILE_DIALOG, WAVE_FILTER, "wave(*.wav)", "wave(*.wav)"},
    {res::FILE_DIALOG, ALL_FILES_FILTER, "All files(*.*)", "All files(*.*)"},
    {res::FILE_DIALOG, ids::OPEN_GUIDE, "ガイドを開く", "Open Guide"},
    {res::FILE_DIALOG, GUIDE_FILTER, "ガイド(*.mid *.midi *.kar *.musicxml *.xml *.mxl *.txt)", "Guides(*.mid *.midi *.kar *.musicxml *.xml *.mxl *.txt)"},
    {res::FILE_DIALOG, res::GUIDE_RESULTS, "採点結果を保存", "Save Results"},
    {res::FILE_DIALOG, CSV_FILTER, "CSV(*.csv)", "CSV(*.csv)"},

    {res::GUIDE, TITLE, "ガイド", "Guide"},
    {res::GUIDE, GUIDE_PART_LABEL, "ガイドにするパート：", "Part to follow:"},
    {res::GUIDE, GUIDE_PART_ITEM, "%1（%2 音）", "%1 (%2 notes)"},
    {res::GUIDE, GUIDE_NOT_READ, "ガイドを読めません。\n%1", "The guide cannot be read.\n%1"},

    {res::GUIDE_RESULTS, TITLE, "採点結果", "Results"},
    {res::GUIDE_RESULTS, RESULT_TIME, "時刻(秒)", "Time (s)"},
    {res::GUIDE_RESULTS, RESULT_TARGET, "目標", "Target"},
    {res::GUIDE_RESULTS, RESULT_LYRIC, "歌詞", "Lyric"},
    {res::GUIDE_RESULTS, RESULT_MEDIAN, "中央値(¢)", "Median (¢)"},
    {res::GUIDE_RESULTS, RESULT_WITHIN, "±25¢以内(%)", "Within ±25 ¢ (%)"},
    {res::GUIDE_RESULTS, RESULT_ONSET, "出だし(ms)", "Onset (ms)"},
    {res::GUIDE_RESULTS, RESULT_VIBRATO, "ビブラート", "Vibrato"},
    {res::GUIDE_RESULTS, RESULT_SCORE, "点", "Score"},
    {res::GUIDE_RESULTS, RESULT_SUMMARY, "総合 %1 点：採点した %2 音の点の平均。1 音の点 = 100 ×（±25¢以内のホップ + ±25〜50¢のホップの半分）÷ その音のホップ数。", "Overall %1: the mean of the scores of the %2 notes judged. A note's score = 100 × (hops within ±25 ¢ + half the hops within 25–50 ¢) ÷ the note's hops."},
    {res::GUIDE_RESULTS, RESULT_COMPENSATED, "時間はレイテンシ補正の時間軸（クリックを往復の遅れだけ先に鳴らす）で測りました。", "Times are on the latency-compensated timeline (clicks played ahead by the round trip)."},
    {res::GUIDE_RESULTS, RESULT_UNCOMPENSATED, "レイテンシ補正がオフです：出だしの値は入出力の往復の遅れを含みます。", "Latency compensation is off: the onsets include the round trip of output and input."},
    {res::GUIDE_RESULTS, RESULT_ULTRASTAR, "UltraStar 方式（ノーマル）：%1 / 10000", "UltraStar rule (medium): %1 of 10000"},
    {res::GUIDE_RESULTS, RESULT_COPY, "コピー", "Copy"},
    {res::GUIDE_RESULTS, RESULT_SAVE, "CSV で保存...", "Save CSV..."},
    {res::GUIDE_RESULTS, RESULT_CLOSE, "閉じる", "Close"},

    {res::FAILURE_BOX, TITLE, "エラー", "Error"},
    {res::FAILURE_BOX, failure_text::GENERIC, "エラーが発生しました。", "Something went wrong."},
    {res::FAILURE_BOX, failure_text::FILE_NOT_FOUND, "ファイルが見つかりません。名前と場所を確かめてください。", "The file was not found. Check its name and folder."},
    {res::FAILURE_BOX, failure_text::FILE_NO_PERMISSION, "ファイルを読む権限がありません。", "You may not read this file."},
    {res::FAILURE_BOX, failure_text::FILE_NO_AUDIO, "このファイルには読める音声がありません。音声ファイルを選んでください。", "This file holds no audio that can be read. Choose an audio file."},
    {res::FAILURE_BOX, failure_text::FILE_READ_STOPPED, "ファイルの読み込みが途中で止まりました。ファイルが壊れているか、ディスクを読めません。", "Reading the file stopped part way: the file is damaged or the disk cannot be read."},
    {res::FAILURE_BOX, failure_text::SAVE_FAILED, "ファイルを保存できませんでした。保存先の空き容量と書き込み権限を確かめてください。", "The file could not be saved. Check the free space and that you may write to the folder."},
    {res::FAILURE_BOX, failure_text::NO_MEMORY, "メモリが足りません。ほかのプログラムを閉じるか、短いファイルを使ってください。", "Not enough memory. Close other programs or use a shorter file."},
    {res::FAILURE_BOX, failure_text::INPUT_LOST, "入力デバイスが切断されました。デバイスを選び直して開始してください。", "The input device was disconnected. Choose a device again and press Start."},
    {res::FAILURE_BOX, failure_text::INPUT_FAILED, "入力デバイスを開始できませんでした。別のデバイスを選んでください。", "The input device could not be started. Choose another device."},
    {res::FAILURE_BOX, failure_text::OUTPUT_LOST, "出力デバイスが使えなくなりました。再生とクリック音は止まりました。", "The output device went away: playback and the click stopped."},
    {res::FAILURE_BOX, failure_text::OUTPUT_FAILED, "出力デバイスを開けませんでした。設定で別の再生デバイスを選んでください。", "The output device could not be opened. Choose another playback device in the Options."},
    {res::FAILURE_BOX, failure_text::NO_SERVER, "サウンドサーバーに接続できません。サウンドサーバー（音声サービス）が動いているか確かめてください。", "Cannot connect to the sound server. Check that the sound server (audio service) is running."},
    {res::FAILURE_BOX, failure_text::DEVICE_BUSY, "デバイスはほかのプログラムが使っています。", "Another program is using the device."},
    {res::FAILURE_BOX, failure_text::DEVICE_FORMAT, "デバイスがこの形式に対応していません。", "The device does not support this format."},
    {res::FAILURE_BOX, failure_text::DEVICE_LIST, "デバイスの一覧を取得できませんでした。", "The device list could not be read."},
    {res::FAILURE_BOX, failure_text::CLICK_SOUND, "クリック音を読み込めませんでした。", "The click sound could not be loaded."},

    {res::IMPORT_PROGRESS, TITLE, "音声を開く", "Open Audio"},
    {res::IMPORT_PROGRESS, DECODING_LABEL, "音声を読み込んでいます...", "Reading the audio..."},
    {res::IMPORT_PROGRESS, ANALYSING_LABEL, "解析しています...", "Analysing..."},

    {res::MENU, ids::PRACTICE_BAR, "練習(&R)", "P&ractice"},
    {res::PRACTICE_BAR, label_of(ids::PRACTICE_SPEED), "速度：", "Speed:"},
    {res::PRACTICE_BAR, label_of(ids::PRACTICE_SEMITONES), "移調：", "Transpose:"},
    {res::PRACTICE_BAR, PRACTICE_SEMITONE_UNIT, " 半音", " st"},
    {res::PRACTICE_BAR, PRACTICE_CENT_UNIT, " セント", " ct"},
    {res::PRACTICE_BAR, tooltip_of(ids::PRACTICE_SPEED), "再生の速さ（音の高さは変わりません）", "Playback speed (the pitch stays)"},
    {res::PRACTICE_BAR, tooltip_of(ids::PRACTICE_SEMITONES), "再生の移調（半音）", "Playback transposition (semitones)"},
    {res::PRACTICE_BAR, tooltip_of(ids::PRACTICE_CENTS), "再生の移調（セント）", "Playback transposition (cents)"},
    {res::PRACTICE_BAR, ids::PRACTICE_LOOP, "ループ再生", "Loop"},
    {res::PRACTICE_BAR, ids::PRACTICE_SNAP, "拍に合わせる", "Snap to Beats"},
    {res::PRACTICE_BAR, ids::PRACTICE_CLEAR_LOOP, "ループ解除", "Clear Loop"},
    {res::PRACTICE_BAR, PRACTICE_NO_LOOP, "ループなし（Shift＋ドラッグ、またはA・Bキー）", "No loop (Shift+drag, or the A and B keys)"},
    {res::PRACTICE_BAR, PRACTICE_LOOP_SPAN, "ループ：%1〜%2 秒", "Loop: %1 to %2 s"},
};
// clang-format on

// A row without its English text would show an empty caption in the English interface.
constexpr bool every_row_has_both_texts() {
    // The pointer tests come before the dereferences for a reason. A row written with only three
    // values, such as {res::PROGRAM, OK, "OK"}, still compiles and leaves en null; !row.en then
    // ends the condition with false as the result. Were *row.en read first, the null read would
    // not be a constant expression, and the build would stop with a compiler message instead of
    // the assertion's own text. The last two tests catch an empty literal "", whose first char is
    // already the terminating zero.
    for (const UiTextRow& row : UI_TEXTS)
        if (!row.ja || !row.en || !*row.ja || !*row.en) return false;
    // Reached only when each row has passed. The check covers the presence of both texts and no
    // more: it does not compare the place markers of the two columns, look for a pair of resource
    // and key that occurs twice, or notice a text in the wrong column. Whoever adds a row has to
    // keep these rules by hand. Equal texts in both columns are accepted, as rows like "BPM" and
    // "OK" need.
    return true;
}
// Turns an incomplete row into a compile error, so ui_text() can pass either pointer to fromUtf8
// without a test and needs no fallback from one language to the other. It has to stand after the
// function's body, since a constexpr function can be evaluated only once it is defined. A further
// language column needs its own null and empty tests in that function; otherwise a row that lacks
// the new text compiles and carries a null pointer.
static_assert(every_row_has_both_texts(), "a UI text row lacks its Japanese or English text");

} // namespace

// For callers that cannot know whether a control has a certain kind of text: the PANEL rows hold a
// while_running() caption for START and PLAY, for instance, but none for CLEAR. Asking ui_text()
// straight away would trip its assertion in a debug build and give "?" otherwise. The answer does
// not depend on ui_language, because the static_assert guarantees that a row found here has its
// text in both languages; one true result therefore holds for either.
bool ui_text_exists(int resource, int key) {
    // Both numbers have to match. With the key alone, a question about TITLE would be answered by
    // the PROGRAM row at the top of the table, whatever resource was asked for. The condition is
    // the same as in ui_text(), and the two must stay alike: if one of them accepted a pair that
    // the other refuses, a caller that checks here first could still run into the assertion there.
    for (const UiTextRow& row : UI_TEXTS)
        if (row.resource == resource && row.key == key) return true;
    // An unknown pair is an ordinary answer here, not an error, hence no assertion. A miss is the
    // slowest case, as it has compared the whole table, but it costs only integer comparisons: no
    // text is read and no QString is built.
    return false;
}

// The language is read anew on each call, so a call made after ui_language changes returns the
// other column, while strings fetched earlier keep their words; a control showing one must be
// given its text again. As ui_language is a plain variable without a lock, the call belongs on the
// user-interface thread. The text comes back with its markers unfilled: tuning_caption() gets "A4
// = %1 Hz" and turns it into "A4 = 442.0 Hz" with arg.
QString ui_text(int resource, int key) {
    // The first matching row decides, and the function returns from inside the loop. Only en is
    // tested, so any other value selects Japanese; a new enumerator would show Japanese until it
    // gets a branch of its own here. For PANEL and ids::CLEAR the result is "Clear" under en and
    // クリア under ja. fromUtf8 decodes into a fresh QString that the caller owns, so
    // tuning_caption() can truncate a temperament name without affecting the table or later
    // lookups.
    for (const UiTextRow& row : UI_TEXTS)
        if (row.resource == resource && row.key == key)
            return QString::fromUtf8(ui_language == UiLanguage::en ? row.en : row.ja);
    // Getting here means the caller asked for a pair that has no row, which is a programming
    // error. A debug build stops with this message; where Qt's assertions are compiled out the
    // line does nothing and control goes on to the return below. Code that builds a key from a
    // stored number therefore has to check its range first, as tuning_caption() does: it asks for
    // temperament_entry(n) only for n from 1 to TEMPERAMENT_SCALA, so an out-of-range setting
    // leaves the name out of the caption.
    Q_ASSERT_X(false, "ui_text", "no text for this key");
    // Keeps the function defined in builds without assertions. A "?" can be seen in the window,
    // where an empty string would look like a control that has no caption. The result is still a
    // normal QString, so callers need no special case: calling arg on it finds no marker, makes Qt
    // print a warning and leaves the "?" as it is.
    return QStringLiteral("?");
}
