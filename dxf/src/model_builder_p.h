// The model builder: DXF records into the importer's model (layers, styles, blocks and their
// entities), one record at a time, in the order of the file. Each kind of entity has a
// function that takes the codes it draws with from the record (entity_record_p.h) into an
// Entity of the model; drawing more of a kind means reading more of its record's codes there,
// and a new kind is one more branch of entity(). Table entries and header variables go the
// same way through table_entry and header_variable.
#pragma once

#include <string>

#include "entity_record_p.h"
#include "model_p.h"

namespace DL::dxf {

class ModelBuilder {
public:
    explicit ModelBuilder(Model& model);

    // A variable of the HEADER section: its group 9 (the name) and the pairs of its value.
    void header_variable(const PairSpan& variable);
    // An entry of a table of the TABLES section (LAYER, STYLE ...), by its record's kind.
    void table_entry(const EntityRecord& record);
    // The BLOCK record that opens a block, and the ENDBLK that closes it; the entities in
    // between are the block's.
    void open_block(const EntityRecord& record);
    void close_block();
    // An entity of the open block, or of model space when none is open. Every entity becomes
    // one entity of the model (and each ATTRIB after an INSERT one more), drawn or with the
    // reason it cannot be.
    void entity(const EntityRecord& record);
    // An object of the OBJECTS section: the files of raster images.
    void object(const EntityRecord& record);

private:
    Entity& start(const EntityRecord& record, const PairSpan& span, Shape shape,
                  bool own_coordinates);
    void add_polyline(const EntityRecord& record);
    void add_lightweight_polyline(const EntityRecord& record);
    void add_ellipse(const EntityRecord& record);
    void add_spline(const EntityRecord& record);
    void add_insert(const EntityRecord& record);
    void add_quad(const EntityRecord& record, bool around, bool own_coordinates);
    void add_face(const EntityRecord& record);
    void add_infinite(const EntityRecord& record);
    void add_multiline(const EntityRecord& record);
    void add_wipeout(const EntityRecord& record);
    void add_image(const EntityRecord& record);
    void add_multileader(const EntityRecord& record);
    void add_hatch(const EntityRecord& record);
    void add_text(const EntityRecord& record, const PairSpan& span);
    void add_mtext(const EntityRecord& record);
    void add_dimension(const EntityRecord& record);
    void add_leader(const EntityRecord& record);
    void not_drawn(const EntityRecord& record, const char* reason);

    Model& m_model;
    Block* m_block;
};

}  // namespace DL::dxf
