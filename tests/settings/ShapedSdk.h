// Paginor Capture tests. A camera SDK that passes every call on to another one and bends the
// property answers a test asks for: sizes, allowed-value counts and lists, failing queries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "camera/PassThroughSdk.h"

namespace settingtest {

class ShapedSdk : public camera::PassThroughSdk {
 public:
  explicit ShapedSdk(sdk::ICameraSdk& inner) : PassThroughSdk(inner) {}

  // What the wrapped SDK answers is changed per property.
  std::map<sdk::PropertyId, std::uint32_t> reportedSize;         // SdkGetPropertySize's size
  std::map<sdk::PropertyId, std::int32_t> reportedCount;         // numElements of the description
  std::map<sdk::PropertyId, std::vector<std::int32_t>> allowed;  // the listed codes
  std::map<sdk::PropertyId, sdk::Error> failDesc;                // SdkGetPropertyDesc fails
  // Every size the program passed to SdkGetPropertyData / SdkSetPropertyData, per property.
  std::map<sdk::PropertyId, std::vector<std::uint32_t>> readSizes, writeSizes;

  sdk::Error SdkGetPropertySize(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                sdk::DataType* outType, std::uint32_t* outSize) override {
    const sdk::Error e = Inner().SdkGetPropertySize(camera, property, param, outType, outSize);
    if (e == sdk::kOk && reportedSize.count(property)) *outSize = reportedSize[property];
    return e;
  }
  sdk::Error SdkGetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, void* outData) override {
    readSizes[property].push_back(size);
    // A camera whose value is wider than 4 bytes writes all of it: only a program that asked
    // for at most 4 bytes gets an answer here.
    if (size > 4) return sdk::kErrInvalidLength;
    return Inner().SdkGetPropertyData(camera, property, param, size, outData);
  }
  sdk::Error SdkSetPropertyData(sdk::CameraRef camera, sdk::PropertyId property, std::int32_t param,
                                std::uint32_t size, const void* data) override {
    writeSizes[property].push_back(size);
    return Inner().SdkSetPropertyData(camera, property, param, size, data);
  }
  sdk::Error SdkGetPropertyDesc(sdk::CameraRef camera, sdk::PropertyId property,
                                sdk::PropertyDesc* outDesc) override {
    if (failDesc.count(property)) return failDesc[property];
    const sdk::Error e = Inner().SdkGetPropertyDesc(camera, property, outDesc);
    if (e != sdk::kOk) return e;
    if (allowed.count(property)) {
      const std::vector<std::int32_t>& codes = allowed[property];
      outDesc->numElements = static_cast<std::int32_t>(codes.size());
      for (std::size_t i = 0; i < codes.size() && i < 128; ++i) outDesc->propDesc[i] = codes[i];
    }
    if (reportedCount.count(property)) outDesc->numElements = reportedCount[property];
    return e;
  }
};

}  // namespace settingtest
