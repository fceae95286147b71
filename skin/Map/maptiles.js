// What the map pages share: the tiles the program names (a tile server, or
// the local MBTiles file behind mbtiles:) or, without any, a coordinate grid
// drawn here, and the note the program gives about them.

// Tiles drawn here: tile edges and the longitude and latitude of each tile's
// north-west corner.
var CoordinateGrid = L.GridLayer.extend({
  createTile: function (coords) {
    var size = this.getTileSize();
    var tile = document.createElement('canvas');
    tile.width = size.x; tile.height = size.y;
    var g = tile.getContext('2d');
    g.fillStyle = '#f4f6f0'; g.fillRect(0, 0, size.x, size.y);
    g.strokeStyle = '#dde3e6'; g.lineWidth = 1;
    for (var i = 1; i < 4; ++i) {
      var d = Math.round(size.x * i / 4) + 0.5;
      g.beginPath(); g.moveTo(d, 0); g.lineTo(d, size.y); g.moveTo(0, d); g.lineTo(size.x, d); g.stroke();
    }
    g.strokeStyle = '#9ab'; g.strokeRect(0.5, 0.5, size.x, size.y);
    var nw = this._map.unproject(coords.scaleBy(size), coords.z).wrap();
    g.fillStyle = '#567'; g.font = '11px sans-serif';
    g.fillText(nw.lng.toFixed(4) + ', ' + nw.lat.toFixed(4), 4, 14);
    return tile;
  }
});

// Puts the tiles of `source` (the program's bridge: tileUrl, attribution,
// note; null outside the program) under `map` and shows the note in the
// element `noteBox`.
function startTiles(map, source, noteBox) {
  if (source && source.tileUrl) {
    L.tileLayer(source.tileUrl, { attribution: source.attribution || '', maxZoom: 19 }).addTo(map);
  } else {
    new CoordinateGrid().addTo(map);
  }
  var note = source ? source.note : '未配置地图图块：显示经纬度网格';
  if (note && noteBox) {
    noteBox.textContent = note;
    noteBox.style.display = 'block';
  }
}
