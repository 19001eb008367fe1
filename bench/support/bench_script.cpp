/*
 * Generates a script from the word index alone, so equal word counts give identical text.
 */
#include "bench_script.h"

#include <QStringList>

#include <iterator>

QString benchScript(int words) {
    static const char* vocabulary[] = {"the",    "quick",  "reader",  "prompter", "follows", "every",
                                       "spoken", "word",   "across",  "long",     "scripts", "while",
                                       "voices", "carry",  "meaning", "through",  "quiet",   "rooms",
                                       "bright", "studio", "lights",  "evening",  "news",    "anchor"};
    QStringList paragraphs;
    QStringList paragraph;
    for (int i = 0; i < words; ++i) {
        // The i / 5 term shifts the sequence by one every five words: index 4 picks entry 4, index
        // 5 picks entry 12 instead of 11.
        QString word = QString::fromLatin1(vocabulary[(i * 7 + i / 5) % std::size(vocabulary)]);
        if (i % 13 == 12)
            word += u'.';
        if (i % 29 == 3)
            word = "**" + word + "**";
        paragraph.append(word);
        if (paragraph.size() == 70) {
            paragraphs.append(paragraph.join(u' '));
            paragraph.clear();
        }
    }
    // Holds the words left over after the last full paragraph.
    paragraphs.append(paragraph.join(u' '));
    return paragraphs.join(u'\n');
}
