/*
 * Provides a converter factory for tests that makes FakeColorConverter objects, all sharing one
 * log with the test through a shared_ptr. The factory counts each converter it creates in the log,
 * or returns null when told not to serve. Each converter records its pitches, pixel properties,
 * window settings and convert calls there. The test keeps its own pointer to the log and reads it
 * after the code under test has used the factory.
 */
#pragma once
#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/ColorConverter.h"
#include "convert/ColorConverterFactory.h"
#include "image/PixelProperties.h"

namespace QuorvelTest {

using namespace Quorvel;

// What a fake converter was told, shared with the test that made its factory.
struct FakeConverterLog {
    // created counts converters made by the factory, and converted counts convert calls across all
    // of them.
    int created = 0;
    int converted = 0;
    // Window values stay at FLT_MAX and 0 until the matching setter runs, and pitches stay -1
    // until a buffer is set.
    float sourceWindowWidth = FLT_MAX;
    float sourceWindowCenter = 0.0f;
    float destinationWindowWidth = FLT_MAX;
    float destinationWindowCenter = 0.0f;
    int32_t sourcePitch = -1;
    int32_t destinationPitch = -1;
    // Properties from the latest setSource or setDestination of any converter sharing this log.
    PixelProperties lastSource;
    PixelProperties lastDestination;
};

// A converter between 8-bit pixels that writes source component 0 (read at its band offset)
// into every destination component; enough to see where pixels go without real colour maths.
class FakeColorConverter : public ColorConverter {
public:
    explicit FakeColorConverter(std::shared_ptr<FakeConverterLog> log) : log_(std::move(log)) {}

    void setDestination(void* data, int32_t width, int32_t height, int32_t rowPitch,
                        const PixelProperties& properties) override;
    void setDestinationColorMap(const ColorMap&) override {}
    void setSource(const void* data, int32_t width, int32_t height, int32_t rowPitch,
                   const PixelProperties& properties) override;
    void setSourceColorMap(const ColorMap&) override {}
    void setSourceWindowWidth(float width) override { log_->sourceWindowWidth = width; }
    void setSourceWindowCenter(float center) override { log_->sourceWindowCenter = center; }
    void setDestinationWindowWidth(float width) override { log_->destinationWindowWidth = width; }
    void setDestinationWindowCenter(float center) override { log_->destinationWindowCenter = center; }
    void convert() override;

private:
    // Shared with the factory and the test, so the log outlives this converter.
    std::shared_ptr<FakeConverterLog> log_;
    uint8_t* destination_ = nullptr;
    const uint8_t* source_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t destinationPitch_ = 0;
    int32_t sourcePitch_ = 0;
    PixelProperties destinationProperties_;
    PixelProperties sourceProperties_;
};

// A factory for one pair of colour spaces; `serves` false makes it return null.
class FakeColorConverterFactory : public ColorConverterFactory {
public:
    FakeColorConverterFactory(int32_t source, int32_t destination, std::shared_ptr<FakeConverterLog> log,
                              bool serves = true, int* deletions = nullptr)
        : source_(source), destination_(destination), log_(std::move(log)), serves_(serves), deletions_(deletions)
    {
    }
    // Counts its own destruction in *deletions when a counter was given.
    ~FakeColorConverterFactory() override
    {
        if (deletions_)
            ++*deletions_;
    }

    int32_t destinationColorSpace() const override { return destination_; }
    int32_t sourceColorSpace() const override { return source_; }
    // The sample types are ignored. The converter is allocated with new, and the factory keeps no
    // pointer to it.
    ColorConverter* createForSampleTypes(const PixelProperties&, const PixelProperties&) override
    {
        if (!serves_)
            return nullptr;
        ++log_->created;
        return new FakeColorConverter(log_);
    }

private:
    int32_t source_;
    int32_t destination_;
    std::shared_ptr<FakeConverterLog> log_;
    bool serves_;
    int* deletions_;
};

} // namespace QuorvelTest
