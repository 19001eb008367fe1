/*
 * Finds the readable text of an HTML page by scoring its containers. Gumbo parses the page,
 * unwanted elements are marked as removed, and paragraph-like elements credit their parent and
 * grandparent. The best container and its high-scoring siblings then yield their innermost blocks
 * as text. The parsed tree itself stays unchanged: isElement() hides the marked nodes from the
 * walks, so both removal passes must end before scoring begins.
 */
#include "reference_readability.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gumbo.h>

#include <vector>

namespace {

using Node = GumboNode;

const QStringList removedTags{u"script"_qs, u"style"_qs,    u"noscript"_qs, u"iframe"_qs, u"form"_qs,
                              u"select"_qs, u"textarea"_qs, u"button"_qs,   u"svg"_qs,    u"canvas"_qs,
                              u"nav"_qs,    u"object"_qs,   u"embed"_qs,    u"video"_qs,  u"audio"_qs};
const QStringList blockTags{u"p"_qs,  u"h1"_qs,  u"h2"_qs,      u"h3"_qs,         u"h4"_qs,
                            u"h5"_qs, u"h6"_qs,  u"li"_qs,      u"blockquote"_qs, u"pre"_qs,
                            u"td"_qs, u"div"_qs, u"section"_qs, u"article"_qs};
const QRegularExpression
    positiveRe(u"and|article|body|column|content|entry|hentry|main|page|post|story|text"_qs,
               QRegularExpression::CaseInsensitiveOption);
// Both patterns match anywhere in an id or class, without word boundaries: "downloads" counts as
// negative through "ads".
const QRegularExpression negativeRe(
    u"ad-break|-ad-|ads|ai2html|agegate|banner|breadcrumb|combx|comment|community|cookie|cover-wrap|disqus|"
    "extra|foot|gdpr|header|legend|menu|modal|nav|newsletter|pager|pagination|popup|promo|related|remark|"
    "replies|rss|share|shoutbox|sidebar|skyscraper|social|sponsor|supplemental|widget"_qs,
    QRegularExpression::CaseInsensitiveOption);

class Document {
public:
    // Marking a node is enough to drop its whole subtree, because children() and textContent() no
    // longer enter it.
    QSet<const Node*> removed;

    // Has to be asked before v.element is read, since v is a union that holds other data for text
    // nodes.
    bool isElement(const Node* n) const {
        return (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) && !removed.contains(n);
    }

    static QString tag(const Node* n) {
        const GumboElement& e = n->v.element;
        if (e.tag != GUMBO_TAG_UNKNOWN)
            return QString::fromLatin1(gumbo_normalized_tagname(e.tag));
        // Gumbo has no name for an unknown tag, so it is cut from the source text: "<My-Tag
        // class=x>" becomes "My-Tag", then "my-tag".
        GumboStringPiece piece = e.original_tag;
        gumbo_tag_from_original_text(&piece);
        return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
    }

    // An id "main" with class "post wide" gives "main post wide". With neither, a single space is
    // left, which is why the caller trims before testing for empty.
    static QString signature(const Node* n) {
        const GumboAttribute* id = gumbo_get_attribute(&n->v.element.attributes, "id");
        const GumboAttribute* cls = gumbo_get_attribute(&n->v.element.attributes, "class");
        return (id ? QString::fromUtf8(id->value) : QString()) + u' ' +
               (cls ? QString::fromUtf8(cls->value) : QString());
    }

    std::vector<const Node*> children(const Node* n) const {
        std::vector<const Node*> out;
        for (unsigned i = 0; i < n->v.element.children.length; ++i) {
            const auto* c = static_cast<const Node*>(n->v.element.children.data[i]);
            if (isElement(c))
                out.push_back(c);
        }
        return out;
    }

    // Each element comes before its own descendants, so the list is in document order. The
    // starting node is not part of it.
    void descendants(const Node* n, std::vector<const Node*>& out) const {
        for (const Node* c : children(n)) {
            out.push_back(c);
            descendants(c, out);
        }
    }

    std::vector<const Node*> descendants(const Node* n) const {
        std::vector<const Node*> out;
        descendants(n, out);
        return out;
    }

    QString textContent(const Node* n) const {
        QString out;
        for (unsigned i = 0; i < n->v.element.children.length; ++i) {
            const auto* c = static_cast<const Node*>(n->v.element.children.data[i]);
            if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE || c->type == GUMBO_NODE_CDATA)
                out += QString::fromUtf8(c->v.text.text);
            else if (isElement(c))
                out += textContent(c);
        }
        return out;
    }

    static QString norm(const QString& text) {
        // Without Unicode properties \s matches ASCII white space, so no-break and other wide
        // spaces are listed by hand.
        static const QRegularExpression runs(u"[\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
                                             "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+"_qs);
        QString out = text;
        out.replace(runs, u" "_qs);
        // After the replacement at most one space is left at either end.
        if (out.startsWith(u' '))
            out.remove(0, 1);
        if (out.endsWith(u' '))
            out.chop(1);
        return out;
    }

    // A positive word outweighs a negative one: "sidebar content" is not negative, "sidebar" alone
    // is.
    static bool isNegative(const QString& sig) {
        return negativeRe.match(sig).hasMatch() && !positiveRe.match(sig).hasMatch();
    }

    // The share of the text that lies in links: 50 of 200 characters give 0.25. Empty text gives 0
    // instead of a division by zero. A link passed in as the node itself is not counted.
    double linkDensity(const Node* n) const {
        const qsizetype total = norm(textContent(n)).size();
        if (total == 0)
            return 0;
        qsizetype links = 0;
        for (const Node* d : descendants(n))
            if (tag(d) == u"a")
                links += norm(textContent(d)).size();
        return double(links) / double(total);
    }

    bool hasBlockChild(const Node* n) const {
        for (const Node* c : children(n))
            if (blockTags.contains(tag(c)))
                return true;
        return false;
    }

    bool isParagraphish(const Node* n) const {
        const QString t = tag(n);
        return t == u"p" || (t == u"div" && !hasBlockChild(n) && !norm(textContent(n)).isEmpty());
    }

    // Looks through the whole subtree, unlike isParagraphish(), which looks at direct children. A
    // list item around a paragraph is therefore no leaf, and its text comes out once, from the
    // paragraph.
    bool isLeafBlock(const Node* n) const {
        if (!blockTags.contains(tag(n)))
            return false;
        for (const Node* d : descendants(n))
            if (blockTags.contains(tag(d)))
                return false;
        return true;
    }

    static double typeWeight(const QString& t) {
        if (t == u"article")
            return 5;
        if (t == u"div" || t == u"pre" || t == u"td" || t == u"blockquote")
            return 3;
        if (t == u"ol" || t == u"ul")
            return -3;
        if (t == u"li")
            return -5;
        return 0;
    }
};

} // namespace

QString referenceReadabilityExtract(const QString& html) {
    // tag() reads unknown names straight from this buffer, so it must live as long as the parse
    // output.
    const QByteArray utf8 = html.toUtf8();
    GumboOutput* output = gumbo_parse(utf8.constData());
    Document doc;
    const Node* body = nullptr;
    for (const Node* c : doc.children(output->root))
        if (c->v.element.tag == GUMBO_TAG_BODY)
            body = c;
    QString result;
    if (body) {
        // Steps 2 and 3.
        for (const QString& removedTag : removedTags)
            for (const Node* d : doc.descendants(body))
                if (Document::tag(d) == removedTag)
                    doc.removed.insert(d);
        for (const Node* d : doc.descendants(body)) {
            const QString sig = Document::signature(d);
            if (!sig.trimmed().isEmpty() && Document::isNegative(sig))
                doc.removed.insert(d);
        }
        // Step 4.
        std::vector<const Node*> order;
        // The hash has no fixed order; the order vector keeps that of first credit, which settles
        // ties the same way on each run.
        QHash<const Node*, double> scores;
        // The first credit also sets the starting score: a div of class "post" begins at 3 + 25 =
        // 28. If both patterns match, the two 25s cancel out.
        const auto credit = [&](const Node* n, double add) {
            if (!scores.contains(n)) {
                const QString sig = Document::signature(n);
                order.push_back(n);
                scores[n] = Document::typeWeight(Document::tag(n)) +
                            (positiveRe.match(sig).hasMatch() ? 25 : 0) -
                            (negativeRe.match(sig).hasMatch() ? 25 : 0);
            }
            scores[n] += add;
        };
        for (const Node* d : doc.descendants(body)) {
            if (!doc.isParagraphish(d))
                continue;
            const QString t = Document::norm(doc.textContent(d));
            if (t.size() < 25)
                continue;
            // 250 characters with 3 commas add 4 + 2.5 = 6.5. The length part stops growing at 300
            // characters.
            const double add = double(t.count(u',') + 1) + std::min(3.0, double(t.size()) / 100.0);
            const Node* parent = d->parent;
            // For a paragraph directly in the body, the grandparent would be the html element,
            // which must not become a candidate.
            if (parent == body) {
                credit(body, add);
            } else {
                credit(parent, add);
                if (parent->parent && parent->parent->type == GUMBO_NODE_ELEMENT)
                    credit(parent->parent, add / 2);
            }
        }
        if (!order.empty()) {
            // Applied once all credits are in: a score of 40 with a quarter of the text in links
            // falls to 30.
            for (const Node* n : order)
                scores[n] *= 1 - doc.linkDensity(n);
            const Node* best = order.front();
            for (const Node* n : order)
                if (scores[n] > scores[best])
                    best = n;
            if (scores[best] > 0) {
                // A best score of 80 asks 16 of its siblings; one of 30 asks 10, the floor.
                const double threshold = std::max(10.0, scores[best] * 0.2);
                std::vector<const Node*> chosen;
                if (!best->parent || best->parent->type != GUMBO_NODE_ELEMENT) {
                    chosen.push_back(best);
                } else {
                    // A sibling that was never credited counts as 0 and stays out, as the
                    // threshold is at least 10.
                    for (const Node* sibling : doc.children(best->parent))
                        if (sibling == best || scores.value(sibling, 0.0) >= threshold)
                            chosen.push_back(sibling);
                }
                QStringList blocks;
                for (const Node* container : chosen) {
                    for (const Node* d : doc.descendants(container)) {
                        if (!doc.isLeafBlock(d))
                            continue;
                        const QString t = Document::norm(doc.textContent(d));
                        const QString tg = Document::tag(d);
                        if (t.isEmpty())
                            continue;
                        // Among the block tags, two letters starting with h mean h1 to h6, so
                        // headings may be short while other blocks need 25 characters.
                        if (!(tg.size() == 2 && tg.startsWith(u'h')) && t.size() < 25)
                            continue;
                        if (doc.linkDensity(d) > 0.5)
                            continue;
                        if (Document::isNegative(Document::signature(d)))
                            continue;
                        blocks.append(t);
                    }
                }
                result = blocks.join(u"\n\n"_qs);
            }
        }
    }
    // Frees every node; the result holds its own copies of the text.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return result;
}
