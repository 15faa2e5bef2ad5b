// Submissions per address: a token bucket each, refilled at `rate` a second up to `burst`.
// Kept in memory: a limit per instance, which behind a balancer of n instances lets an
// address through at most n times as fast.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

class RateLimiter {
  public:
    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst < 1 ? 1 : burst) {}
    // 0 when the request may go ahead; otherwise the seconds until it may.
    double take(const std::string &address)
    {
        if (rate_ <= 0) return 0;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (buckets_.size() > 100000) forgetFull(now);
        auto found = buckets_.find(address);
        if (found == buckets_.end()) found = buckets_.emplace(address, Bucket{burst_, now}).first;
        Bucket &b = found->second;
        b.tokens = refilled(b, now);
        b.at = now;
        if (b.tokens >= 1) {
            b.tokens -= 1;
            return 0;
        }
        return (1 - b.tokens) / rate_;
    }

  private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    double refilled(const Bucket &b, std::chrono::steady_clock::time_point now) const
    {
        const double t = b.tokens + std::chrono::duration<double>(now - b.at).count() * rate_;
        return t > burst_ ? burst_ : t;
    }
    // A full bucket is the same as none: forgetting those keeps the table small.
    void forgetFull(std::chrono::steady_clock::time_point now)
    {
        for (auto i = buckets_.begin(); i != buckets_.end();) {
            if (refilled(i->second, now) >= burst_) i = buckets_.erase(i);
            else ++i;
        }
    }
    double rate_, burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};
