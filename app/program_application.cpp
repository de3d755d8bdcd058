#include "app/program_application.h"

#include "app/qt_translations.h"

ProgramApplication::ProgramApplication(int, char** argv)
    : ToolkitArguments(argv[0])
    , QApplication(ToolkitArguments::argc, ToolkitArguments::argv)
{
    install_qt_translations(*this);
}
