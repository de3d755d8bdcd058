#include "app/widgets/message_text_width.h"

#include <QFont>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

namespace {

// True when `paragraph`, wrapped at `width` pixels, ends in a line that
// holds one character alone.
bool ends_in_lone_character(const QString& paragraph, const QFont& font, int width)
{
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine last;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        last = line;
        ++lines;
    }
    layout.endLayout();
    if (lines < 2)
        return false;
    const QString text = paragraph.mid(last.textStart(), last.textLength()).trimmed();
    return text.toUcs4().size() == 1;
}

bool any_lone_character(const QStringList& paragraphs, const QFont& font, int width)
{
    for (const QString& paragraph : paragraphs)
        if (ends_in_lone_character(paragraph, font, width))
            return true;
    return false;
}

} // namespace

int message_text_width(const QString& text, const QFont& font, int width, int widest)
{
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    if (!any_lone_character(paragraphs, font, width))
        return width;
    for (int wider = width + 1; wider <= widest; ++wider)
        if (!any_lone_character(paragraphs, font, wider))
            return wider;
    return width;
}
