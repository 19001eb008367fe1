/*
 * Finds the main text of a parsed page by scoring containers. Paragraph-like elements credit their
 * parent and grandparent in a CandidateTable, the scores are then reduced by each container's
 * share of link text, and the blocks of the best container and its strong siblings are joined.
 * Elements are passed around as indexes into the tree's element list. The link weighing has to
 * follow all crediting and run once, and best() needs a table that is not empty.
 */
#include "readability.h"

#include "page_tree.h"

#include <QStringList>

#include <algorithm>

namespace {

double typeWeight(const QString& tag) {
    if (tag == u"article")
        return 5;
    if (tag == u"div" || tag == u"pre" || tag == u"td" || tag == u"blockquote")
        return 3;
    if (tag == u"ol" || tag == u"ul")
        return -3;
    if (tag == u"li")
        return -5;
    return 0;
}

double linkDensity(const PageTree::Element& element) {
    return element.normLength == 0 ? 0.0 : double(element.linkLength) / double(element.normLength);
}

// A div counts only without a block child, so a mere wrapper is not scored for the text of the
// paragraphs inside it.
bool isParagraphish(const PageTree::Element& element) {
    return element.tag == u"p" || (element.tag == u"div" && !element.blockChild && element.normLength > 0);
}

bool isHeading(const QString& tag) {
    return tag.size() == 2 && tag.startsWith(u'h');
}

// Container scores in the order the containers were first credited.
class CandidateTable {
public:
    explicit CandidateTable(const PageTree& tree) : m_tree(tree), m_slot(tree.elements().size(), -1) {}

    void credit(int element, double add) {
        // The first credit also enters the container with its starting score: a positive article
        // begins at 5 + 25 = 30.
        if (m_slot[size_t(element)] < 0) {
            const PageTree::Element& e = m_tree.elements()[size_t(element)];
            m_slot[size_t(element)] = int(m_order.size());
            m_order.push_back(element);
            m_scores.push_back(typeWeight(e.tag) + (e.positive ? 25 : 0) - (e.negative ? 25 : 0));
        }
        m_scores[size_t(m_slot[size_t(element)])] += add;
    }

    bool isEmpty() const { return m_order.empty(); }

    // Scales the scores in place, so a second call would discount twice: 40 with half its text in
    // links becomes 20.
    void weighByLinks() {
        for (size_t i = 0; i < m_order.size(); ++i)
            m_scores[i] *= 1.0 - linkDensity(m_tree.elements()[size_t(m_order[i])]);
    }

    // The best candidate as (element, score); the earliest wins a tie.
    std::pair<int, double> best() const {
        size_t best = 0;
        for (size_t i = 1; i < m_order.size(); ++i)
            if (m_scores[i] > m_scores[best])
                best = i;
        return {m_order[best], m_scores[best]};
    }

    double scoreOf(int element) const {
        const int slot = m_slot[size_t(element)];
        return slot < 0 ? 0.0 : m_scores[size_t(slot)];
    }

private:
    const PageTree& m_tree;
    // Maps an element index to its position in m_order and m_scores, or -1 while it has no credit.
    std::vector<int> m_slot;
    std::vector<int> m_order;
    std::vector<double> m_scores;
};

void scoreParagraphs(const PageTree& tree, CandidateTable& table) {
    const auto& elements = tree.elements();
    for (size_t i = 1; i < elements.size(); ++i) {
        const PageTree::Element& element = elements[i];
        if (!isParagraphish(element) || element.normLength < 25)
            continue;
        // The length part stops growing at 300 characters. With 4 commas and 250 characters, the
        // parent gets 5 + 2.5 = 7.5 and the grandparent 3.75.
        const double add = double(element.commas + 1) + std::min(3.0, double(element.normLength) / 100.0);
        table.credit(element.parent, add);
        const int grandparent = elements[size_t(element.parent)].parent;
        if (grandparent >= 0)
            table.credit(grandparent, add / 2);
    }
}

std::vector<int> chosenContainers(const PageTree& tree, const CandidateTable& table) {
    const auto [best, bestScore] = table.best();
    const int parent = tree.elements()[size_t(best)].parent;
    // The body's parent holds only the head besides it, which is never a candidate.
    if (parent < 0)
        return {best};
    // A best score of 80 asks 16 of its siblings; one of 30 would ask 6, so the floor of 10
    // applies.
    const double threshold = std::max(10.0, bestScore * 0.2);
    std::vector<int> chosen;
    // Walking the children keeps the page's order; the best one is taken even when its own score
    // is below the floor.
    for (const int sibling : tree.elements()[size_t(parent)].children)
        if (sibling == best || table.scoreOf(sibling) >= threshold)
            chosen.push_back(sibling);
    return chosen;
}

// Negative signatures need no check here: such elements are already gone from the tree.
QStringList collectBlocks(const PageTree& tree, const std::vector<int>& containers) {
    QStringList blocks;
    const auto& elements = tree.elements();
    for (const int container : containers) {
        // The descendants of an element follow it directly in the list, up to but not including
        // its end.
        for (int i = container + 1; i < elements[size_t(container)].end; ++i) {
            const PageTree::Element& element = elements[size_t(i)];
            // Only the innermost blocks are taken, otherwise nested blocks would repeat the same
            // text.
            if (!PageTree::isBlockTag(element.tag) || element.blockDescendant || element.normLength == 0)
                continue;
            if (!isHeading(element.tag) && element.normLength < 25)
                continue;
            if (linkDensity(element) > 0.5)
                continue;
            blocks.append(tree.normalizedText(i));
        }
    }
    return blocks;
}

} // namespace

QString readabilityExtract(const QString& html) {
    const PageTree tree(html);
    if (!tree.hasBody())
        return {};
    CandidateTable table(tree);
    scoreParagraphs(tree, table);
    if (table.isEmpty())
        return {};
    table.weighByLinks();
    if (table.best().second <= 0)
        return {};
    return collectBlocks(tree, chosenContainers(tree, table)).join(u"\n\n"_qs);
}
