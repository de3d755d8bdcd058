#include "app/startup/program_application.h"

#include "app/startup/qt_translations.h"

ProgramApplication::ProgramApplication(int, char** argv)
    : ToolkitArguments(argv[0])
    , QApplication(ToolkitArguments::argc, ToolkitArguments::argv)
{
    install_qt_translations(*this);
}
