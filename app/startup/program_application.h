#pragma once

#include <QApplication>

namespace program_application_detail {
// The command line handed to the toolkit: the program's name alone.
// QApplication keeps a reference to the count, so it lives as long as the
// application does.
struct ToolkitArguments {
    explicit ToolkitArguments(char* program_name)
        : argv{program_name, nullptr}
    {
    }
    int argc = 1;
    char* argv[2];
};
} // namespace program_application_detail

// The program's application object. The program has no command-line
// options, so none of Qt's own (-reverse, -style, -stylesheet, -platform,
// -qwindowgeometry, ...) may change it either: the toolkit sees the
// program's name and nothing else. Qt's own words (the buttons of message
// boxes, the labels of file dialogs) are Chinese like the rest.
class ProgramApplication : private program_application_detail::ToolkitArguments, public QApplication {
public:
    ProgramApplication(int argc, char** argv);
};
