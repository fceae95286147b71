#pragma once
#include <string>

// The catalogue as the logic server lists it: parallel ";"-separated texts,
// item i of every list describing the same node (or camera). The server link
// receives them, the local store brings its cache in step with them.

struct NodeListReply {
  std::string nodeNameList;
  std::string nodeIdList;
  std::string cameraCountList;
  std::string cameraVersionList;
  std::string nodeTypeList;
};

struct CameraListReply {
  std::string cameraIdList;
  std::string cameraNameList;
  std::string transpondIPList;
  std::string transpondPortList;
  std::string expiredList;
  std::string cameraLongitudeList;
  std::string cameraLatitudeList;
  std::string cameraIndexList;
  std::string transRtmpPortList;
};
