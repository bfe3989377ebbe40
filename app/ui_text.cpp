// The table of the interface texts. Each row: resource, key, the Japanese text (UTF-8). A
// translation adds its column here and a choice of column in ui_text.
#include "app/ui_text.h"

#include "app/control_ids.h"

#include <QtGlobal>

namespace {

using namespace text_key;

struct UiTextRow {
    int resource;
    int key;
    const char* ja;
};

// clang-format off
const UiTextRow UI_TEXTS[] = {
    {res::PROGRAM, TITLE, "Sorvana"},
    {res::PROGRAM, OK, "OK"},
    {res::PROGRAM, CANCEL, "キャンセル"},

    {res::MENU, FILE_MENU, "ファイル(&F)"},
    {res::MENU, ids::OPEN_AUDIO, "音声を開く...(&O)"},
    {res::MENU, ids::SAVE_AUDIO, "音声を保存...(&S)"},
    {res::MENU, ids::EXIT, "終了(&X)"},
    {res::MENU, TOOL_MENU, "ツール(&T)"},
    {res::MENU, ids::TEMPO_ANALYSIS, "テンポ解析(&A)"},
    {res::MENU, ids::PRECISE_PITCH, "高精度ピッチ推定(&P)"},
    {res::MENU, ids::SETTINGS_DIALOG, "設定(&O)..."},
    {res::MENU, HELP_MENU, "ヘルプ(&H)"},
    {res::MENU, ids::ABOUT, "バージョン情報(&A)..."},

    {res::PANEL, label_of(ids::BPM_EDIT), "BPM"},
    {res::PANEL, label_of(ids::BEAT_EDIT), "拍子"},
    {res::PANEL, label_of(ids::MS_EDIT), "ms"},
    {res::PANEL, ids::METRONOME, "メトロノーム"},
    {res::PANEL, ids::METRONOME_SETTINGS, "..."},
    {res::PANEL, label_of(ids::ZOOM_X_OUT), "拡大縮小："},
    {res::PANEL, ids::ZOOM_X_OUT, "-"},
    {res::PANEL, ids::ZOOM_X_IN, "+"},
    {res::PANEL, ids::ZOOM_Y_IN, "+"},
    {res::PANEL, ids::ZOOM_Y_OUT, "-"},
    {res::PANEL, label_of(ids::KEY), "調："},
    {res::PANEL, ids::RECORD, "録音"},
    {res::PANEL, ids::START, "開始"},
    {res::PANEL, while_running(ids::START), "停止"},
    {res::PANEL, ids::PLAY, "再生"},
    {res::PANEL, while_running(ids::PLAY), "停止"},
    {res::PANEL, ids::CLEAR, "クリア"},

    {res::PANEL, tooltip_of(ids::DEVICE), "入力デバイス"},
    {res::PANEL, tooltip_of(ids::BPM_EDIT), "拍の速さ（1分あたりの拍数）"},
    {res::PANEL, tooltip_of(ids::BEAT_EDIT), "1小節の拍数"},
    {res::PANEL, tooltip_of(ids::MS_EDIT), "拍の位置のずれ（ミリ秒）"},
    {res::PANEL, tooltip_of(ids::METRONOME), "拍に合わせてクリック音を鳴らす"},
    {res::PANEL, tooltip_of(ids::METRONOME_SETTINGS), "メトロノームのパターンを選ぶ"},
    {res::PANEL, tooltip_of(ids::ZOOM_X_OUT), "時間軸を縮小"},
    {res::PANEL, tooltip_of(ids::ZOOM_X_IN), "時間軸を拡大"},
    {res::PANEL, tooltip_of(ids::ZOOM_Y_IN), "音高軸を拡大"},
    {res::PANEL, tooltip_of(ids::ZOOM_Y_OUT), "音高軸を縮小"},
    {res::PANEL, tooltip_of(ids::KEY), "音階線の調"},
    {res::PANEL, tooltip_of(ids::RECORD), "入力を録音する"},
    {res::PANEL, tooltip_of(ids::START), "入力の解析を開始・停止（Space）"},
    {res::PANEL, tooltip_of(ids::PLAY), "録音をクリック音と一緒に再生・停止"},
    {res::PANEL, tooltip_of(ids::CLEAR), "グラフと録音を消去"},
    {res::PANEL, tooltip_of(ids::LEVEL_METER), "入力レベル　しきい値：%1（クリックした位置に設定）"},
    {res::PANEL, tooltip_of(ids::PITCH_READOUT), "最新の音高"},

    {res::METRONOME_DIALOG, TITLE, "メトロノーム設定"},
    {res::METRONOME_DIALOG, 40007, "4分"},
    {res::METRONOME_DIALOG, 40009, "4分奇数拍"},
    {res::METRONOME_DIALOG, 40010, "4分偶数拍"},
    {res::METRONOME_DIALOG, 40011, "8分"},
    {res::METRONOME_DIALOG, 40012, "8分裏拍"},

    {res::TEMPO_DIALOG, TITLE, "テンポ解析"},
    {res::TEMPO_DIALOG, label_of(40013), "候補："},

    {res::ABOUT_DIALOG, TITLE, "バージョン情報"},
    {res::ABOUT_DIALOG, PRODUCT_LINE, "音階＆リズム測定ソフト Sorvana"},
    {res::ABOUT_DIALOG, VERSION_LINE, "Version %1"},
    {res::ABOUT_DIALOG, COPYRIGHT_LINE, "Copyright (C) 2026 the Sorvana developers"},

    {res::SETTINGS_DIALOG, TITLE, "設定"},
    {res::SETTINGS_DIALOG, label_of(1007), "再生デバイス："},
    {res::SETTINGS_DIALOG, label_of(1006), "録音デバイス："},
    {res::SETTINGS_DIALOG, 40013, "排他モードを使用する"},
    {res::SETTINGS_DIALOG, label_of(40015), "サンプリング周波数："},

    {res::FILE_DIALOG, ids::OPEN_AUDIO, "ファイルを開く"},
    {res::FILE_DIALOG, ids::SAVE_AUDIO, "名前を付けて保存"},
    {res::FILE_DIALOG, AUDIO_FILES_FILTER, "音声ファイル(*.wav *.mp3 *.ogg *.oga *.opus *.flac *.m4a *.aac *.wma *.aiff *.aif *.wv *.ape *.amr *.caf *.au *.mka *.mp4 *.m4v *.mov *.mkv *.webm *.avi *.wmv *.mpg *.mpeg *.ts *.flv)"},
    {res::FILE_DIALOG, WAVE_FILTER, "wave(*.wav)"},
    {res::FILE_DIALOG, ALL_FILES_FILTER, "All files(*.*)"},

    {res::FAILURE_BOX, TITLE, "error"},
};
// clang-format on

} // namespace

QString ui_text(int resource, int key) {
    for (const UiTextRow& row : UI_TEXTS)
        if (row.resource == resource && row.key == key) return QString::fromUtf8(row.ja);
    Q_ASSERT_X(false, "ui_text", "no text for this key");
    return QStringLiteral("?");
}
