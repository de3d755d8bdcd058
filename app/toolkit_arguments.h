#pragma once

// The command line handed to the toolkit: the program's name and nothing
// else. The program has no command-line options, so none of Qt's own
// (-reverse, -style, -platform, -stylesheet, -qwindowgeometry, ...) may
// change it either. QApplication keeps a reference to the count, so this
// object must outlive the application.
class ToolkitArguments {
public:
    explicit ToolkitArguments(char* program_name);

    int& argc() { return argc_; }
    char** argv() { return argv_; }

private:
    int argc_ = 1;
    char* argv_[2];
};
