#pragma once
// The folder the open and save dialogs start in.
#include <QString>

// The last folder a file was opened from or saved to, while it exists. Without one, on Windows
// the user's Music folder (else Documents, else the profile): the program's own folder under
// Program Files, where the shortcut may start it, is not the user's to write in. Elsewhere an
// empty string: the dialog's own choice, the working folder.
QString dialog_start_folder();
