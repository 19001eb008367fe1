#include "page_tree.h"

#include "common/whitespace.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace {

bool isRemovedTag(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
        return true;
    default:
        return false;
    }
}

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

bool isText(const GumboNode* node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
           node->type == GUMBO_NODE_CDATA;
}

const char* attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
    return found ? found->value : "";
}

const GumboNode* findBody(const GumboNode* root) {
    for (unsigned i = 0; i < root->v.element.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(root->v.element.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

// One character of UTF-8 text (the parser hands out valid UTF-8): its code point and byte count.
char32_t decodeUtf8(const unsigned char* s, int& bytes) {
    if (s[0] < 0x80) {
        bytes = 1;
        return s[0];
    }
    if (s[0] < 0xE0) {
        bytes = 2;
        return char32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    }
    if (s[0] < 0xF0) {
        bytes = 3;
        return char32_t(s[0] & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    }
    bytes = 4;
    return char32_t(s[0] & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 | char32_t(s[2] & 0x3F) << 6 |
           (s[3] & 0x3F);
}

// The shape of a text after white-space runs became one blank, before trimming: its length in
// UTF-16 units and whether it begins or ends with that blank. Concatenation is associative, so
// figures combine bottom-up without building the text.
struct Collapsed {
    qsizetype length = 0;
    bool leadingBlank = false;
    bool trailingBlank = false;

    static Collapsed of(const char* utf8, qsizetype& commas) {
        Collapsed shape;
        bool inBlank = false;
        const auto* s = reinterpret_cast<const unsigned char*>(utf8);
        while (*s) {
            int bytes = 1;
            const char32_t c = decodeUtf8(s, bytes);
            const bool blank = c <= 0xFFFF && isWhitespace(char16_t(c));
            if (s == reinterpret_cast<const unsigned char*>(utf8))
                shape.leadingBlank = blank;
            s += bytes;
            if (!blank || !inBlank)
                shape.length += c > 0xFFFF ? 2 : 1;
            commas += c == u',' ? 1 : 0;
            inBlank = blank;
        }
        shape.trailingBlank = inBlank;
        return shape;
    }

    Collapsed then(const Collapsed& next) const {
        if (length == 0)
            return next;
        if (next.length == 0)
            return *this;
        return {length + next.length - (trailingBlank && next.leadingBlank ? 1 : 0), leadingBlank,
                next.trailingBlank};
    }

    qsizetype trimmedLength() const {
        return std::max<qsizetype>(0, length - (leadingBlank ? 1 : 0) - (trailingBlank ? 1 : 0));
    }
};

QString normalize(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (const QChar c : text) {
        if (isWhitespace(c.unicode())) {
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
    const QByteArray utf8 = html.toUtf8();
    m_output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    const GumboNode* body = findBody(m_output->root);
    if (!body)
        return;

    // Pre-order walk with an explicit stack: pages can nest deeper than the call stack allows.
    struct Pending {
        const GumboNode* node;
        int parent;
    };
    std::vector<Pending> stack{{body, -1}};
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        if (isText(pending.node)) {
            appendContent(pending.parent, {-1, pending.node->v.text.text, -1});
            continue;
        }
        if (!isElement(pending.node))
            continue;
        const GumboElement& source = pending.node->v.element;
        const bool inside = pending.parent >= 0;
        if (inside && isRemovedTag(source.tag))
            continue;
        Element element;
        element.tag = source.tag;
        element.parent = pending.parent;
        const char* id = attribute(source, "id");
        const char* cls = attribute(source, "class");
        if (*id || *cls) {
            const QString signature = QString::fromUtf8(id) + u' ' + QString::fromUtf8(cls);
            element.positive = positiveRe().match(signature).hasMatch();
            element.negative = negativeRe().match(signature).hasMatch();
            if (inside && element.negative && !element.positive && !signature.trimmed().isEmpty())
                continue;
        }
        const int index = int(m_elements.size());
        m_elements.push_back(element);
        m_firstContent.push_back(-1);
        m_lastContent.push_back(-1);
        m_lastChild.push_back(-1);
        if (inside) {
            appendContent(pending.parent, {index, nullptr, -1});
            int& last = m_lastChild[size_t(pending.parent)];
            (last < 0 ? m_elements[size_t(pending.parent)].firstChild
                      : m_elements[size_t(last)].nextSibling) = index;
            last = index;
        }
        for (unsigned i = source.children.length; i-- > 0;)
            stack.push_back({static_cast<const GumboNode*>(source.children.data[i]), index});
    }
    computeFigures();
}

PageTree::~PageTree() {
    gumbo_destroy_output(&kGumboDefaultOptions, m_output);
}

void PageTree::appendContent(int parent, Content content) {
    const int index = int(m_content.size());
    m_content.push_back(content);
    int& last = m_lastContent[size_t(parent)];
    (last < 0 ? m_firstContent[size_t(parent)] : m_content[size_t(last)].next) = index;
    last = index;
}

void PageTree::computeFigures() {
    std::vector<Collapsed> shapes(m_elements.size());
    for (int i = int(m_elements.size()) - 1; i >= 0; --i) {
        Element& element = m_elements[size_t(i)];
        Collapsed shape;
        for (int c = m_firstContent[size_t(i)]; c >= 0; c = m_content[size_t(c)].next) {
            const Content& item = m_content[size_t(c)];
            if (item.element < 0) {
                shape = shape.then(Collapsed::of(item.text, element.commas));
                continue;
            }
            const Element& child = m_elements[size_t(item.element)];
            shape = shape.then(shapes[size_t(item.element)]);
            element.commas += child.commas;
            element.linkLength += child.linkLength + (child.tag == GUMBO_TAG_A ? child.normLength : 0);
            const bool block = isBlockTag(child.tag);
            element.blockChild = element.blockChild || block;
            element.blockDescendant = element.blockDescendant || block || child.blockDescendant;
        }
        shapes[size_t(i)] = shape;
        element.normLength = shape.trimmedLength();
        const int lastChild = m_lastChild[size_t(i)];
        element.end = lastChild < 0 ? i + 1 : m_elements[size_t(lastChild)].end;
    }
}

QString PageTree::normalizedText(int element) const {
    QByteArray raw;
    std::vector<int> walk{m_firstContent[size_t(element)]};
    while (!walk.empty()) {
        const int c = walk.back();
        if (c < 0) {
            walk.pop_back();
            continue;
        }
        const Content& item = m_content[size_t(c)];
        walk.back() = item.next;
        if (item.element < 0)
            raw += item.text;
        else
            walk.push_back(m_firstContent[size_t(item.element)]);
    }
    return normalize(QString::fromUtf8(raw));
}

bool PageTree::isBlockTag(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
        return true;
    default:
        return false;
    }
}
