/*
 * Parses a page with Gumbo and flattens its body into two parallel vectors: m_elements holds the
 * kept elements in document order, and m_content, under the same index, holds their texts and
 * child links in sequence. The constructor first walks down, dropping unwanted subtrees, then runs
 * backwards over the list to add up text figures from children to parents. normalizedText later
 * rebuilds an element's text from m_content, and its length agrees with the normLength computed
 * without building it.
 */
#include "page_tree.h"

#include "common/whitespace.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <gumbo.h>

#include <algorithm>

namespace {

// An element with one of these names is dropped with everything below it, whatever its id or class
// says. The names are lower case, as tagName delivers them.
const QSet<QString> removedTags{u"script"_qs, u"style"_qs,    u"noscript"_qs, u"iframe"_qs, u"form"_qs,
                                u"select"_qs, u"textarea"_qs, u"button"_qs,   u"svg"_qs,    u"canvas"_qs,
                                u"nav"_qs,    u"object"_qs,   u"embed"_qs,    u"video"_qs,  u"audio"_qs};

const QSet<QString> blockTags{u"p"_qs,  u"h1"_qs,  u"h2"_qs,      u"h3"_qs,         u"h4"_qs,
                              u"h5"_qs, u"h6"_qs,  u"li"_qs,      u"blockquote"_qs, u"pre"_qs,
                              u"td"_qs, u"div"_qs, u"section"_qs, u"article"_qs};

// Unanchored, so a part of a word is enough. A match here outweighs a negative one:
// "article-header" is kept while "site-header" is dropped.
const QRegularExpression& positiveRe() {
    static const QRegularExpression re(
        u"and|article|body|column|content|entry|hentry|main|page|post|story|text"_qs,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& negativeRe() {
    static const QRegularExpression re(
        u"ad-break|-ad-|ads|ai2html|agegate|banner|breadcrumb|combx|comment|community|cookie|cover-wrap|"
        "disqus|extra|foot|gdpr|header|legend|menu|modal|nav|newsletter|pager|pagination|popup|promo|"
        "related|remark|replies|rss|share|shoutbox|sidebar|skyscraper|social|sponsor|supplemental|widget"_qs,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool isElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// These three kinds keep their characters in v.text, as isElement's two kinds use v.element. The
// constructor relies on this to pick the right union member; comments are neither and fall away.
bool isText(const GumboNode* node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
           node->type == GUMBO_NODE_CDATA;
}

QString tagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    // Gumbo has no name for an unknown tag, just the slice of source it came from. The call below
    // narrows that slice to the bare name, so My-Card with attributes becomes "my-card".
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

QString attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
    return found ? QString::fromUtf8(found->value) : QString();
}

// Looks at direct children of the root only, and returns null when the page has a frameset in
// place of a body.
const GumboNode* findBody(const GumboNode* root) {
    for (unsigned i = 0; i < root->v.element.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(root->v.element.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

// The shape of a text after white-space runs became one blank, before trimming: its length and
// whether it begins or ends with that blank. Concatenation is associative, so figures combine
// bottom-up without building the text.
struct Collapsed {
    qsizetype length = 0;
    bool leadingBlank = false;
    bool trailingBlank = false;

    // " a  b " gives length 5 with both flags set: one blank, a, one blank, b, one blank.
    static Collapsed of(QStringView text) {
        Collapsed shape;
        bool inBlank = false;
        for (const QChar c : text) {
            const bool blank = isWhitespace(c.unicode());
            if (!blank || !inBlank)
                ++shape.length;
            // The length stays 1 through a leading run of blanks, so the flag settles on the first
            // counted character and is left alone from the second on.
            if (shape.length == 1)
                shape.leadingBlank = blank;
            inBlank = blank;
        }
        shape.trailingBlank = inBlank;
        return shape;
    }

    // Two blanks that meet become one: "Hello " and " world" are 6 each and give 11. An empty side
    // is passed over first, since its unset flags would hide a blank at the other side's edge.
    Collapsed then(const Collapsed& next) const {
        if (length == 0)
            return next;
        if (next.length == 0)
            return *this;
        return {length + next.length - (trailingBlank && next.leadingBlank ? 1 : 0), leadingBlank,
                next.trailingBlank};
    }

    qsizetype trimmedLength() const {
        // A text of blanks alone has length 1 with both flags set, which would give -1 without the
        // lower bound.
        return std::max<qsizetype>(0, length - (leadingBlank ? 1 : 0) - (trailingBlank ? 1 : 0));
    }
};

QString normalize(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar c : text) {
        if (isWhitespace(c.unicode())) {
            // A blank is written only once a further character follows, and not while the output
            // is empty, so both ends come out trimmed.
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += u' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

} // namespace

PageTree::PageTree(const QString& html) {
    // Gumbo's original_tag slices point into this buffer, so it has to live as long as the parse
    // output is read.
    const QByteArray utf8 = html.toUtf8();
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    const auto release = qScopeGuard([output] { gumbo_destroy_output(&kGumboDefaultOptions, output); });
    const GumboNode* body = findBody(output->root);
    if (!body)
        return;

    // Pre-order walk with an explicit stack: pages can nest deeper than the call stack allows.
    struct Pending {
        const GumboNode* node;
        int parent;
    };
    // The body is an element, and other nodes are pushed only by a kept parent, so a text node has
    // a valid parent index.
    std::vector<Pending> stack{{body, -1}};
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        if (isText(pending.node)) {
            m_content[size_t(pending.parent)].push_back({-1, QString::fromUtf8(pending.node->v.text.text)});
            continue;
        }
        if (!isElement(pending.node))
            continue;
        const GumboElement& source = pending.node->v.element;
        Element element;
        element.tag = tagName(source);
        element.parent = pending.parent;
        // The blank keeps id and class apart: "me" and "nu" must not read as "menu".
        const QString signature = attribute(source, "id") + u' ' + attribute(source, "class");
        element.positive = positiveRe().match(signature).hasMatch();
        element.negative = negativeRe().match(signature).hasMatch();
        const bool inside = pending.parent >= 0;
        // The body is exempt, or a class on it could empty the whole page. Skipping here, before
        // the children are pushed, drops the entire subtree.
        if (inside && (removedTags.contains(element.tag) ||
                       (!signature.trimmed().isEmpty() && element.negative && !element.positive)))
            continue;
        const int index = int(m_elements.size());
        if (inside) {
            m_elements[size_t(pending.parent)].children.push_back(index);
            m_content[size_t(pending.parent)].push_back({index, {}});
        }
        // Both vectors grow together, so an index means the same element in each.
        m_elements.push_back(std::move(element));
        m_content.emplace_back();
        // Pushed last to first, so the first child is popped first. A subtree is finished before
        // the next sibling starts, which keeps it contiguous in m_elements.
        for (unsigned i = source.children.length; i-- > 0;)
            stack.push_back({static_cast<const GumboNode*>(source.children.data[i]), index});
    }

    std::vector<Collapsed> shapes(m_elements.size());
    // Children have higher indices than their parent, so going backwards finds their figures
    // complete.
    for (int i = int(m_elements.size()) - 1; i >= 0; --i) {
        Element& element = m_elements[size_t(i)];
        Collapsed shape;
        for (const Content& item : m_content[size_t(i)]) {
            if (item.element < 0) {
                shape = shape.then(Collapsed::of(item.text));
                element.commas += item.text.count(u',');
                continue;
            }
            const Element& child = m_elements[size_t(item.element)];
            // The child's untrimmed shape is used, because a blank at its edge can part words
            // here: "one " in a child followed by "two" counts 7.
            shape = shape.then(shapes[size_t(item.element)]);
            element.commas += child.commas;
            // A link adds its own text length to its ancestors' figures, not to its own
            // linkLength.
            element.linkLength += child.linkLength + (child.tag == u"a" ? child.normLength : 0);
            const bool block = isBlockTag(child.tag);
            element.blockChild = element.blockChild || block;
            element.blockDescendant = element.blockDescendant || block || child.blockDescendant;
        }
        shapes[size_t(i)] = shape;
        element.normLength = shape.trimmedLength();
        // With body 0, div 1 holding p 2, and p 3, the ends are 4, 3, 3 and 4; the descendants of
        // i are i + 1 up to, not including, end.
        element.end = element.children.empty() ? i + 1 : m_elements[size_t(element.children.back())].end;
    }
}

QString PageTree::normalizedText(int element) const {
    QString raw;
    // Each entry pairs an element with the position of its next content item, so a parent resumes
    // after a child is done, without recursion.
    std::vector<std::pair<int, size_t>> walk{{element, 0}};
    while (!walk.empty()) {
        auto& [current, next] = walk.back();
        const std::vector<Content>& content = m_content[size_t(current)];
        if (next == content.size()) {
            walk.pop_back();
            continue;
        }
        // The position advances before the push below, which may move the walk's storage and leave
        // current and next dangling; item refers to m_content and stays valid.
        const Content& item = content[next++];
        if (item.element < 0)
            raw += item.text;
        else
            walk.push_back({item.element, 0});
    }
    // Normalising the joined text, not the pieces, merges blanks that meet across element borders.
    return normalize(raw);
}

bool PageTree::isBlockTag(const QString& tag) {
    return blockTags.contains(tag);
}
