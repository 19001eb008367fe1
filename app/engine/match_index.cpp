#include "engine/match_index.h"

#include "engine/tokens.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Rows of similarities kept for heard tokens; the history holds at most ten, and recent
// batches repeat them.
constexpr std::size_t rowCacheLimit = 32;

// How far back from its end index an alignment of `count` heard tokens may reach.
qint64 spanFor(qsizetype count) {
    return qint64(std::floor(double(count) * 1.6)) + 2;
}

} // namespace

MatchIndex::MatchIndex(const QStringList& words) {
    QHash<QString, int> ids;
    m_wordIds.reserve(words.size());
    for (const QString& word : words) {
        auto it = ids.constFind(word);
        if (it == ids.constEnd()) {
            it = ids.insert(word, int(m_vocabulary.size()));
            m_vocabulary.append(word);
        }
        m_wordIds.push_back(*it);
    }
}

void MatchIndex::prepare(const QStringList& heard, qint64 from, qint64 to) {
    const qsizetype n = heard.size();
    m_low = std::max<qint64>(0, from - spanFor(n));
    const qint64 length = std::max<qint64>(0, to - m_low);
    if (m_rows.size() + std::size_t(n) > rowCacheLimit)
        m_rows.clear();
    m_heardRows.resize(n);
    m_previous.resize(n);
    for (qsizetype k = 0; k < n; ++k) {
        std::vector<double>& row = similarityRow(heard[k]);
        m_heardRows[k] = &row;
        std::vector<qint64>& previous = m_previous[k];
        previous.resize(length);
        qint64 latest = -1;
        for (qint64 i = 0; i < length; ++i) {
            const int id = m_wordIds[m_low + i];
            double& similarity = row[id];
            if (similarity < 0)
                similarity = wordSim(heard[k], m_vocabulary[id]);
            if (similarity > 0)
                latest = m_low + i;
            previous[i] = latest;
        }
    }
}

MatchRun MatchIndex::matchEndingAt(qint64 a) const {
    MatchRun best;
    const qsizetype n = qsizetype(m_heardRows.size());
    for (qsizetype skip = 0; skip <= 2 && skip < n; ++skip) {
        const qint64 floorIndex = std::max<qint64>(0, a - spanFor(n - skip));
        qint64 cursor = a;
        qint64 first = -1;
        qint64 count = 0;
        double sum = 0;
        qint64 misses = 0;
        for (qsizetype k = n - skip - 1; k >= 0 && cursor >= floorIndex; --k) {
            const qint64 index = lastMatch(k, cursor, floorIndex);
            if (index >= 0) {
                ++count;
                sum += similarity(k, index);
                if (first < 0)
                    first = index;
                cursor = index - 1;
            } else if (first < 0) {
                ++misses;
            }
        }
        if (count == 0)
            continue;
        const double score = sum / double(n) - 0.01 * double(skip) - 0.01 * double(misses);
        if (score > best.score || (score == best.score && count > best.count))
            best = {score, count, first};
    }
    return best;
}

qint64 MatchIndex::lastMatch(qsizetype k, qint64 cursor, qint64 floor) const {
    const qint64 latest = m_previous[k][cursor - m_low];
    return latest >= floor ? latest : -1;
}

double MatchIndex::similarity(qsizetype k, qint64 index) const {
    return (*m_heardRows[k])[m_wordIds[index]];
}

std::vector<double>& MatchIndex::similarityRow(const QString& token) {
    auto it = m_rows.find(token);
    if (it == m_rows.end())
        it = m_rows.emplace(token, std::vector<double>(m_vocabulary.size(), -1.0)).first;
    return it->second;
}
