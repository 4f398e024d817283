// init.cpp template: one sensor of 57_HF
int VBP[0]=350;
mo.verbp1=0;
#define sensor_tip_define
#define CT_OLD
void hw() {
//FZAGFZAG
if (x) fz.tip=T57_HF;
old_hw();
//fzag end
}
//stp=10
switch(fz.tip){
case T57_HF:
  mo.fl_one_mode = 3; // one mode
		  sm(1, 2, 3, 4);//sm1
			sox(1,2,3,4);//sox1
			sn(0);//sn1
		  sm(1, 2, 3, 4);//sm2
			sox(1,2,3,4);//sox2
			sn(0);//sn2
		  sm(1, 2, 3, 4);//sm3
			sox(1,2,3,4);//sox3
			sn(0);//sn3
		  sm(1, 2, 3, 4);//sm4
			sox(1,2,3,4);//sox4
			sn(0);//sn4
		  sm(1, 2, 3, 4);//sm5
			sox(1,2,3,4);//sox5
			sn(0);//sn5
  mo.glp01=1;
  mo.glp02=1;
  mo.glp11 = 1;
  mo.glp12=1;
  mo.glp21=1;
  mo.glp22=1;
  mo.glp31=1;
  mo.glp32=1;
  //stp=20
// end
