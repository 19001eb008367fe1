#pragma once

#include <QString>

#include <vector>

// The body of a parsed web page as a flat element list in document order, with the elements that
// never carry reading text already left out, and per-element text figures computed once, bottom-up.
class PageTree {
public:
    struct Element {
        QString tag;
        bool positive = false; // the signature matches the positive pattern
        bool negative = false; // ... the negative one
        int parent = -1;       // -1 for the body
        int end = 0;           // one past the last descendant
        std::vector<int> children;
        qsizetype normLength = 0; // length of the normalised text content
        qsizetype commas = 0;
        qsizetype linkLength = 0; // summed normalised lengths of the descendant links
        bool blockChild = false;
        bool blockDescendant = false;
    };

    explicit PageTree(const QString& html);

    // False for a page without a body (a frameset).
    bool hasBody() const { return !m_elements.empty(); }
    // Element 0 is the body; the rest follow in document order.
    const std::vector<Element>& elements() const { return m_elements; }

    // The normalised text content of an element.
    QString normalizedText(int element) const;

    static bool isBlockTag(const QString& tag);

private:
    struct Content {
        int element = -1; // a child element, or -1 for text
        QString text;
    };

    void computeFigures(int element);

    std::vector<Element> m_elements;
    std::vector<std::vector<Content>> m_content;
};
