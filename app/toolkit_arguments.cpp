#include "app/toolkit_arguments.h"

ToolkitArguments::ToolkitArguments(char* program_name)
    : argv_{program_name, nullptr}
{
}
