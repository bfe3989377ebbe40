// The version dialog: the icon, the program's name, its version, the notice and the licence; and
// the program's icon loaded from the embedded PNG sizes.
#include "app/about_dialog.h"

#include "app/dialog_buttons.h"
#include "app/dialog_units.h"
#include "app/ui_text.h"
#include "sorvana_version.h"

#include <QLabel>
#include <QPushButton>

// The resources are linked from a static library: registering them here keeps their object
// file in every program that uses the icon.
static void init_icon_resources() {
    static bool registered = false;
    if (registered) return;
    Q_INIT_RESOURCE(sorvana);
    registered = true;
}

QIcon sorvana_icon() {
    init_icon_resources();
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/sorvana-%1.png").arg(size), QSize(size, size));
    return icon;
}

namespace {

void add_text(QWidget* parent, const QString& text, QRect r) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(r.x(), r.y(), std::max(r.width(), label->sizeHint().width()), r.height());
}

} // namespace

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
    set_dialog_frame(this);
    setWindowTitle(ui_text(res::ABOUT_DIALOG, text_key::TITLE));
    setFont(dialog_font());
    setFixedSize(du_size(242, 108));

    add_dialog_buttons(this, du_rect(185, 88, 50, 14));

    // A static icon shows the icon at the standard 32 x 32 size from its top-left corner.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("114"));
    const QRect r = du_rect(10, 20, 21, 20);
    icon->setGeometry(r.x(), r.y(), 32, 32);
    icon->setPixmap(sorvana_icon().pixmap(32, 32));

    using namespace text_key;
    add_text(this, ui_text(res::ABOUT_DIALOG, PRODUCT_LINE), du_rect(45, 10, 148, 8));
    add_text(this, ui_text(res::ABOUT_DIALOG, VERSION_LINE).arg(QStringLiteral(SORVANA_VERSION)),
             du_rect(45, 25, 50, 8));
    add_text(this, ui_text(res::ABOUT_DIALOG, COPYRIGHT_LINE), du_rect(45, 40, 182, 8));
    auto* licence = new QLabel(ui_text(res::ABOUT_DIALOG, LICENSE_LINE), this);
    licence->setWordWrap(true);
    licence->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    licence->setGeometry(du_rect(45, 53, 190, 30));
}

void AboutDialog::accept() {
    done(0);
}

void AboutDialog::reject() {
    done(-1);
}

int run_about_dialog(QWidget* owner) {
    AboutDialog dialog(owner);
    return dialog.exec();
}
