// Paginor Capture. `paginor-capture --export=FORMAT FOLDER --to=DIR`: a book exported from a
// shell, without a display or a camera.
#pragma once

#include <QStringList>

namespace exportcommand {

// The arguments hold an --export option: the command line is this command's.
bool IsExportCommand(const QStringList& arguments);

// Runs the export the arguments (without the program's name) ask for: --export=FORMAT (bag,
// scantailor or pdf), the book's folder, --to=DIR (for the project, the book's folder when left
// out), --organization=NAME (the bag's Source-Organization; the "Export/sourceOrganization"
// setting when left out) and --resolution=PPI (for a book whose journal gives none; the
// "Export/resolution" setting, else 400). Prints the export's name on success and answers 0;
// prints what is wrong on standard error and answers 1 (2 for arguments it cannot take).
// Ctrl+C cancels it, leaving nothing under the export's name.
int Run(const QStringList& arguments);

}  // namespace exportcommand
