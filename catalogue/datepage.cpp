#include "catalogue/datepage.h"

#include <cstring>
#include <gumbo.h>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{
bool hasChildren(const GumboNode *node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Visits `root` and everything below it in document order.
template <typename Visit> void walk(const GumboNode *root, Visit visit)
{
    std::vector<const GumboNode *> pending{root};
    while (!pending.empty()) {
        const GumboNode *node = pending.back();
        pending.pop_back();
        visit(node);
        if (!hasChildren(node))
            continue;
        const GumboVector &children = node->v.element.children;
        for (unsigned int i = children.length; i > 0; --i)
            pending.push_back(static_cast<const GumboNode *>(children.data[i - 1]));
    }
}

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Counts what starts a tag as the parser would see one ("<" then a letter,
// or "</" then a letter), wherever it stands, and the attributes of each.
// Counting in scripts and comments as well only overcounts.
bool withinMarkupLimits(const QByteArray &html)
{
    const char *p = html.constData();
    const char *end = p + html.size();
    int tags = 0;
    while ((p = static_cast<const char *>(memchr(p, '<', size_t(end - p)))) != nullptr) {
        ++p;
        const bool endTag = p < end && *p == '/';
        if (endTag)
            ++p;
        if (p >= end || !isNameStart(*p))
            continue;
        if (++tags > maxTags)
            return false;
        while (p < end && !isSpace(*p) && *p != '/' && *p != '>')
            ++p;
        // Attributes: a name, then "=" and a value, quoted or not.
        int attributes = 0;
        for (;;) {
            while (p < end && (isSpace(*p) || *p == '/'))
                ++p;
            if (p >= end || *p == '>')
                break;
            if (++attributes > maxAttributes)
                return false;
            ++p; // a name may start with "=", which is then part of it
            while (p < end && !isSpace(*p) && *p != '/' && *p != '>' && *p != '=')
                ++p;
            while (p < end && isSpace(*p))
                ++p;
            if (p >= end || *p != '=')
                continue;
            ++p;
            while (p < end && isSpace(*p))
                ++p;
            if (p < end && (*p == '"' || *p == '\'')) {
                const char *close =
                    static_cast<const char *>(memchr(p + 1, *p, size_t(end - p - 1)));
                p = close ? close + 1 : end;
            } else {
                while (p < end && !isSpace(*p) && *p != '>')
                    ++p;
            }
        }
    }
    return true;
}

QString textOf(const GumboNode *element)
{
    QByteArray text;
    walk(element, [&text](const GumboNode *node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA)
            text += node->v.text.text;
    });
    return QString::fromUtf8(text);
}

// Gumbo's own release takes the options back when it frees a parse; the copy
// kept in nokogiri, which the Windows build has, takes the parse alone.
template <typename Destroy>
void destroyOutput(Destroy destroy, const GumboOptions *options, GumboOutput *parsed)
{
    if constexpr (std::is_invocable_v<Destroy, const GumboOptions *, GumboOutput *>)
        destroy(options, parsed);
    else
        destroy(parsed);
}
} // namespace

std::optional<QList<DateEntry>> readDatePage(const QString &html)
{
    const QByteArray utf8 = html.toUtf8();
    if (!withinMarkupLimits(utf8))
        return std::nullopt;
    static const GumboOptions options = [] {
        GumboOptions made = kGumboDefaultOptions;
        // Each kept parse error holds a copy of the open elements: with
        // many errors, far more than the page itself.
        made.max_errors = 0;
        return made;
    }();
    const std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size())),
        [](GumboOutput *parsed) { destroyOutput(gumbo_destroy_output, &options, parsed); });
    QList<DateEntry> entries;
    if (!output)
        return entries;
    walk(output->root, [&entries](const GumboNode *node) {
        if (!hasChildren(node) || node->v.element.tag != GUMBO_TAG_OPTION)
            return;
        DateEntry entry;
        entry.text = textOf(node);
        const GumboAttribute *value = gumbo_get_attribute(&node->v.element.attributes, "value");
        entry.hasValue = value != nullptr;
        if (value)
            entry.value = QString::fromUtf8(value->value);
        entries.append(entry);
    });
    return entries;
}
