#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "UIKit/UINib.h"

// The cells of a table or collection view by reuse identifier: where new ones come
// from (a class's factory or a nib whose first top-level view is a cell) and the
// ones waiting to be handed out again.
template <class Cell>
class UICellReuseQueue {
  public:
    using Factory = std::function<std::shared_ptr<Cell>()>;

    // Registering an identifier again replaces its source.
    void registerClass(Factory factory, const std::string& identifier) {
        sources_[identifier] = Source{std::move(factory), std::nullopt};
    }
    void registerNib(const UINib& nib, const std::string& identifier) {
        sources_[identifier] = Source{nullptr, nib};
    }

    // A waiting cell after prepareForReuse, else a new one; null when nothing is
    // registered for the identifier. Throws std::invalid_argument when the nib
    // holds no cell.
    std::shared_ptr<Cell> dequeue(const std::string& identifier) {
        auto& pool = waiting_[identifier];
        if (!pool.empty()) {
            auto cell = pool.front();
            pool.erase(pool.begin());
            cell->prepareForReuse();
            return cell;
        }
        auto it = sources_.find(identifier);
        if (it == sources_.end()) {
            return nullptr;
        }
        std::shared_ptr<Cell> cell;
        if (it->second.factory) {
            cell = it->second.factory();
        } else if (it->second.nib) {
            for (const auto& view : it->second.nib->instantiate()) {
                if ((cell = std::dynamic_pointer_cast<Cell>(view))) {
                    break;
                }
            }
            if (!cell) {
                throw std::invalid_argument("The nib \"" + it->second.nib->name() +
                                            "\" registered for the reuse identifier \"" +
                                            identifier + "\" holds no cell");
            }
            cell->wakeFromNib();
        }
        if (cell) {
            cell->setReuseIdentifier(identifier);
        }
        return cell;
    }

    // Like dequeue, but a missing registration is an error, as on the platform.
    std::shared_ptr<Cell> dequeueRegistered(const std::string& identifier) {
        auto cell = dequeue(identifier);
        if (!cell) {
            throw std::invalid_argument("Unable to dequeue a cell with identifier \"" + identifier +
                                        "\": register a nib or a class for it first");
        }
        return cell;
    }

    // Takes a cell off screen to wait for reuse; cells without an identifier are dropped.
    void enqueue(const std::shared_ptr<Cell>& cell) {
        if (!cell) {
            return;
        }
        cell->removeFromSuperview();
        if (!cell->reuseIdentifier().empty()) {
            waiting_[cell->reuseIdentifier()].push_back(cell);
        }
    }

  private:
    struct Source {
        Factory factory;
        std::optional<UINib> nib;
    };

    std::map<std::string, Source> sources_;
    std::map<std::string, std::vector<std::shared_ptr<Cell>>> waiting_;
};
