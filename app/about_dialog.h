#pragma once
// The version dialog (113, "バージョン情報") and the program's icon (114), which the main
// window also uses as its window icon.
#include <QDialog>
#include <QIcon>

// The program's icon with every rendered size, from the program's resources.
QIcon sorvana_icon();

class AboutDialog : public QDialog {
  public:
    explicit AboutDialog(QWidget* owner);
    void accept() override; // result 0
    void reject() override; // Esc and the close box: result -1
};

// Shows the dialog modally; 0 after OK, -1 after Esc or the close box.
int run_about_dialog(QWidget* owner);
