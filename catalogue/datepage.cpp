#include "catalogue/datepage.h"

#include <gumbo.h>
#include <memory>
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
} // namespace

QList<DateEntry> readDatePage(const QString &html)
{
    const QByteArray utf8 = html.toUtf8();
    const std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size())),
        [](GumboOutput *parsed) { gumbo_destroy_output(&kGumboDefaultOptions, parsed); });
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
